#!/usr/bin/env python3
"""The page host's own speed under Wine, with its caches off and on, in one
run: where a request's time goes, and how requests per second grow with
the workers.

  breakdown  one client alone takes these in turn, request by request (the
             median and the 99th percentile of each):
               static    a 3.3 KB static file
               literal   a page of the same text and no code
               script    the same with a few lines of VBScript
               object    the same with Server.CreateObject("vexlo.function")
               calls     the same with six calls of the object
               jscript   the script page in JScript
               guestbook the guestbook's post handler (bench/page/measure.py's
                         vexlo page), a typical post
  scaling    16 clients post to the guestbook for S seconds with 1, 2, 4
             and 8 workers (requests per second)

"off" is the host with --page-cache 0 --no-class-cache (every request reads
and parses its page, and creates its engine and objects from the registry),
"on" the host as it starts by default. Writes the figures as JSON and prints
them with the ratios of the targets (a report: nothing fails on a miss).

--pin CPU keeps each host and the prefix's Wine server on that one CPU
(taskset), so that a round trip between them needs no wake-up on another.

  bench/page/host.py OUT.json [--seconds S] [--clients C] [--pin CPU]
  bench/page/host.py --table OUT.json
  bench/page/host.py --spread OUT.json...   (each figure: median, min-max of the runs)

Run through bench/page/run --host, which prepares Wine.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import measure  # noqa: E402
from measure import guestbook, pagehost  # noqa: E402

TEXT = ("<p>Videos of the week: 第一集, 第二集, 第三集. A line of the catalogue, as a page shows it.</p>\n" * 40)[:3300]
LITERAL = '<%@ Language="VBScript" %>\n' + TEXT
SCRIPT = LITERAL + """<%
Dim s, i
s = CStr(Request.QueryString("q"))
For i = 1 To 3
  s = s & i
Next
Response.Write s
%>
"""
OBJECT = SCRIPT + """<%
Dim o
Set o = Server.CreateObject("vexlo.function")
%>
"""
CALLS = OBJECT + """<%
Response.Write o.ChkLen(s) & o.ChkEmail("a.b@c.cn") & o.ChkNum("007") & o.chkcn(s) & o.getIP() & o.formatbody(s)
%>
"""
JSCRIPT = '<%@ Language="JScript" %>\n' + TEXT + """<%
var s = String(Request.QueryString("q"));
for (var i = 1; i <= 3; i++) s += i;
Response.Write(s);
%>
"""
KINDS = ("static", "literal", "script", "object", "calls", "jscript", "guestbook")
WORKERS = (1, 2, 4, 8)
MODES = {"off": ["--page-cache", "0", "--no-class-cache"], "on": []}


def make_site(dest):
    measure.make_site(dest)
    (dest / "static.txt").write_text(TEXT, encoding="utf-8")
    for name, text in (("literal", LITERAL), ("script", SCRIPT), ("object", OBJECT), ("calls", CALLS),
                       ("jscript", JSCRIPT)):
        (dest / f"{name}.asp").write_text(text, encoding="utf-8")


def wineserver_pids():
    """The Wine servers of this run's prefix (by the WINEPREFIX they run for)."""
    want = f"WINEPREFIX={os.environ['WINEPREFIX']}".encode()
    pids = []
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if os.readlink(proc / "exe").split("/")[-1].startswith("wineserver") and \
                    want in (proc / "environ").read_bytes().split(b"\0"):
                pids.append(int(proc.name))
        except OSError:
            continue
    return pids


def pin(pids, cpu):
    for pid in pids:
        subprocess.run(["taskset", "-a", "-p", "-c", str(cpu), str(pid)], check=True, capture_output=True)


def percentile(times, p):
    times = sorted(times)
    return times[min(len(times) - 1, int(len(times) * p))] * 1000


def alone(port, seconds):
    """The kinds in turn from one client, a new order each turn."""
    body = guestbook.encode(measure.POSTS["typical"]).encode("ascii")
    client = measure.Client(port)

    def one(kind):
        if kind == "guestbook":
            return client.post("vexlo", body)
        t, status, text = client.timed("GET", "/static.txt" if kind == "static" else f"/{kind}.asp?q=x")
        return t, None if status == 200 else f"{kind}: status {status}: {text[:200]!r}"

    times = measure.in_turns(KINDS, 24, seconds, one)
    client.close()
    return {k: {"median_ms": percentile(t, 0.5), "p99_ms": percentile(t, 0.99), "requests": len(t)}
            for k, t in times.items()}


# Targets, as ratios of one run.
GUESTBOOK_PER_STATIC = 1.5  # with the cache on, the guestbook post alone at most this many static files
WORKERS_4_PER_1 = 2.5  # 16 clients, cache on: 4 workers at least this many times 1 worker
ON_PER_OFF = 1.5  # 16 clients, 4 workers: the cache on at least this many times the cache off


def table(result):
    print(f"\nThe page host under Wine: one client alone, the kinds in turn for {2 * result['seconds']:g} s (ms); "
          f"{result['clients']} clients posting to the guestbook for {result['seconds']:g} s (req/s).")
    print("off: --page-cache 0 --no-class-cache; on: the defaults (pages and class factories kept). "
          f"{result.get('cpus', '?')} CPUs usable; " +
          ("not pinned." if result.get("pin") is None else f"host and Wine server on CPU {result['pin']}.") + "\n")
    b = result["breakdown"]
    print("| alone, ms | off median | off p99 | on median | on p99 | off/on |")
    print("|-----------|------------|---------|-----------|--------|--------|")
    for kind in KINDS:
        f, n = b["off"][kind], b["on"][kind]
        print(f"| {kind:<9} | {f['median_ms']:>10.2f} | {f['p99_ms']:>7.2f} | {n['median_ms']:>9.2f} "
              f"| {n['p99_ms']:>6.2f} | {f['median_ms'] / n['median_ms']:>5.2f}x |")
    s = result["scaling"]
    print(f"\n| {result['clients']} clients, req/s | " + " | ".join(f"{w} workers" for w in WORKERS) + " |")
    print("|" + "---|" * (len(WORKERS) + 1))
    for mode in MODES:
        print(f"| cache {mode:<3} | " + " | ".join(f"{s[mode][str(w)]:.1f}" for w in WORKERS) + " |")
    ratios = [
        ("guestbook alone / static alone, cache on", b["on"]["guestbook"]["median_ms"] / b["on"]["static"]["median_ms"],
         f"<= {GUESTBOOK_PER_STATIC:g}", lambda r: r <= GUESTBOOK_PER_STATIC),
        ("4 workers / 1 worker, cache on", s["on"]["4"] / s["on"]["1"], f">= {WORKERS_4_PER_1:g}",
         lambda r: r >= WORKERS_4_PER_1),
        ("cache on / cache off, 4 workers", s["on"]["4"] / s["off"]["4"], f">= {ON_PER_OFF:g}",
         lambda r: r >= ON_PER_OFF),
    ]
    print()
    for name, r, target, ok in ratios:
        print(f"{name}: {r:.2f} (target {target}): {'met' if ok(r) else 'MISSED'}")
    for p in result["problems"]:
        print(f"host shutdown: {p}")


def spread(results):
    def cell(values):
        values = sorted(values)
        return f"{values[len(values) // 2]:.1f} ({values[0]:.1f}-{values[-1]:.1f})"

    print(f"\nMedian of {len(results)} runs (lowest-highest).\n")
    print("| alone, ms median | cache off | cache on |")
    print("|---|---|---|")
    for kind in KINDS:
        print(f"| {kind} | " + " | ".join(cell([r["breakdown"][m][kind]["median_ms"] for r in results]) for m in MODES) +
              " |")
    print(f"\n| {results[0]['clients']} clients, req/s | " + " | ".join(f"{w} workers" for w in WORKERS) + " |")
    print("|" + "---|" * (len(WORKERS) + 1))
    for mode in MODES:
        print(f"| cache {mode} | " + " | ".join(cell([r["scaling"][mode][str(w)] for r in results]) for w in WORKERS) +
              " |")
    print("\n| ratio | target | " + " | ".join(f"run {i + 1}" for i in range(len(results))) + " |")
    print("|---|---|" + "---|" * len(results))
    rows = [("guestbook alone / static alone, cache on", f"<= {GUESTBOOK_PER_STATIC:g}",
             lambda r: r["breakdown"]["on"]["guestbook"]["median_ms"] / r["breakdown"]["on"]["static"]["median_ms"]),
            ("4 workers / 1 worker, cache on", f">= {WORKERS_4_PER_1:g}",
             lambda r: r["scaling"]["on"]["4"] / r["scaling"]["on"]["1"]),
            ("cache on / cache off, 4 workers", f">= {ON_PER_OFF:g}",
             lambda r: r["scaling"]["on"]["4"] / r["scaling"]["off"]["4"])]
    for name, target, f in rows:
        print(f"| {name} | {target} | " + " | ".join(f"{f(r):.2f}" for r in results) + " |")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--spread":
        spread([json.loads(pathlib.Path(a).read_text()) for a in sys.argv[2:]])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(json.loads(pathlib.Path(sys.argv[2]).read_text()))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--pin", type=int, help="the CPU of the hosts and the Wine server")
    args = parser.parse_args()
    result = {"seconds": args.seconds, "clients": args.clients, "pin": args.pin, "cpus": len(os.sched_getaffinity(0)),
              "breakdown": {}, "scaling": {}, "problems": []}
    if args.pin is not None:
        servers_pids = wineserver_pids()
        if not servers_pids:
            sys.exit("bench/page host: --pin: no Wine server of this prefix is running")
        pin(servers_pids, args.pin)
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-host.") as tmp:
        site = pathlib.Path(tmp) / "site"
        make_site(site)
        fields = measure.POSTS["typical"]
        for mode, extra in MODES.items():
            result["scaling"][mode] = {}
            for workers in WORKERS:
                with pagehost.serving(site, pathlib.Path(tmp), result["problems"], name=f"host-{mode}-{workers}",
                                      threads=workers, extra=extra) as host:
                    if args.pin is not None:
                        pin([host.proc.pid], args.pin)
                    measure.closed_loop(host.port, "vexlo", fields, args.clients, 1.0)  # warm
                    m = measure.closed_loop(host.port, "vexlo", fields, args.clients, args.seconds)
                    result["scaling"][mode][str(workers)] = m["rps"]
                    print(f"bench/page host: cache {mode}, {workers} workers, {args.clients} clients: "
                          f"{m['rps']:.1f} req/s", file=sys.stderr, flush=True)
                    if workers == 4:
                        alone(host.port, 1.0)  # warm
                        b = alone(host.port, 2 * args.seconds)
                        result["breakdown"][mode] = b
                        for kind, t in b.items():
                            print(f"bench/page host: cache {mode}, {kind} alone: {t['median_ms']:.2f} ms median, "
                                  f"{t['p99_ms']:.2f} ms p99", file=sys.stderr, flush=True)
    args.out.write_text(json.dumps(result, indent=1))
    print(f"bench/page host: figures in {args.out}", file=sys.stderr)
    table(result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
