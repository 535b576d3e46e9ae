#!/usr/bin/env python3
"""Scale-out by processes: page hosts of one worker each, every one in a Wine
prefix of its own (so with a Wine server of its own), behind one nginx that
keeps each visitor on one host (tests/clients/servers.py's balancer_conf: a
route cookie of nginx's, hashed consistently). For each number of hosts in
turn, in one run, C clients post the guestbook (bench/page/measure.py's
vexlo page) through nginx for S seconds: posts per second, the median time
of a post, and how many clients each host got.

Every client is a browser of its own (its route cookie and its session), and
every answer must be the accepted page from the host that gave the client's
first answer (nginx names it in X-Upstream) in the client's one session: a
client that moves or is given a second session fails the run. The clients
run in several processes, so that the load does not stop at what one Python
process can send. The figure of the target is N hosts / 1 host of the same
run (a report: nothing fails on a miss).

  bench/page/scale.py OUT.json [--hosts 1,2,4] [--clients C] [--seconds S]
                      [--keepalive K] [--processes P]
  bench/page/scale.py --table OUT.json

Writes the figures under "scale" in OUT.json (beside what it holds already).
Run through bench/page/run --hosts LIST, which prepares Wine.
"""

import argparse
import concurrent.futures
import contextlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import measure  # noqa: E402
from measure import guestbook, pagehost, servers  # noqa: E402

HOSTS_4_PER_1 = 2.5  # target: 4 hosts at least this many times 1 host at 16 clients
ACCEPTED = "确认码".encode()


def visitor(port, body, start, stop):
    """One browser posting from start to stop (monotonic seconds): its post
    times, the host that answered it and its problem (None when all held)."""
    site = f"{measure.SITE}:{port}"
    headers = {"Host": site, "Content-Type": "application/x-www-form-urlencoded",
               "Referer": f"http://{site}/vexlo.asp"}
    cookies, sessions, times, upstream = {}, set(), [], None
    conn = guestbook.connect(port)
    time.sleep(max(0.0, start - time.monotonic()))
    try:
        while time.monotonic() < stop:
            if cookies:
                headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in cookies.items())
            t0 = time.monotonic()
            conn.request("POST", "/vexlo.asp", body=body, headers=headers)
            response = conn.getresponse()
            text = response.read()
            times.append(time.monotonic() - t0)
            for name, value in response.getheaders():
                if name.lower() == "set-cookie":
                    key, _, text_value = value.split(";", 1)[0].partition("=")
                    cookies[key.strip()] = text_value.strip()
                    if key.strip() == "VEXLOSESSION":
                        sessions.add(text_value.strip())
            seen = response.getheader("X-Upstream")
            upstream = upstream or seen
            if response.status != 200 or ACCEPTED not in text:
                return times, upstream, f"status {response.status}: {text.decode('utf-8', 'replace')[:200]!r}"
            if seen != upstream:
                return times, upstream, f"answered by {upstream}, then by {seen}"
    except (OSError, ValueError) as e:  # http.client's errors are OSError or ValueError
        return times, upstream, repr(e)
    finally:
        conn.close()
    return times, upstream, None if len(sessions) == 1 else f"{len(sessions)} sessions, not 1"


def visitors(port, body, count, start, stop):
    """count visitors on threads of this process: their visitor() results."""
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        futures = [pool.submit(visitor, port, body, start, stop) for _ in range(count)]
        return [f.result() for f in futures]


def load(port, fields, clients, seconds, processes):
    """C visitors in P processes posting to port for S seconds, all starting
    together: posts per second, the median time of a post, the clients each
    host answered and the problems of the clients that failed."""
    body = guestbook.encode(fields).encode("ascii")
    start = time.monotonic() + 1.0  # every process ready and connected
    stop = start + seconds
    shares = [clients // processes + (1 if i < clients % processes else 0) for i in range(processes)]
    with concurrent.futures.ProcessPoolExecutor(processes) as pool:
        futures = [pool.submit(visitors, port, body, n, start, stop) for n in shares if n]
        results = [r for f in futures for r in f.result()]
    times = sorted(t for r in results for t in r[0])
    per_host = {}
    for _, upstream, _ in results:
        per_host[upstream] = per_host.get(upstream, 0) + 1
    return {"posts_per_s": len(times) / seconds, "posts": len(times),
            "median_ms": times[len(times) // 2] * 1000 if times else None,
            "clients_per_host": sorted(per_host.values(), reverse=True),
            "problems": [f"client {n + 1}: {r[2]}" for n, r in enumerate(results) if r[2]]}


@contextlib.contextmanager
def make_prefixes(folder, count):
    """count prefixes of their own (made together); stopped when the block is
    left. Errors: RuntimeError from Prefix.start."""
    prefixes = [pagehost.Prefix(folder / f"prefix-{n}") for n in range(count)]
    stack = contextlib.ExitStack()
    for p in prefixes:
        stack.callback(p.stop)
    with stack:
        with concurrent.futures.ThreadPoolExecutor(max(1, count)) as pool:
            for f in [pool.submit(p.start) for p in prefixes]:
                f.result()
        yield prefixes


def machine():
    """The facts a figure is read with: CPUs, load, Wine, the commit."""
    wine = subprocess.run([str(pagehost.env_path("VEXLO_WINE")), "--version"], capture_output=True, text=True)
    commit = subprocess.run(["git", "-C", str(here), "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    cpus = sorted(os.sched_getaffinity(0))
    return {"cpus": len(cpus), "cpu_list": f"{cpus[0]}-{cpus[-1]}" if cpus else "", "nproc": os.cpu_count(),
            "wine": wine.stdout.strip(), "commit": commit.stdout.strip(),
            "load": " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])}


def table(scale):
    m = scale["machine"]
    print(f"\nScale-out: page hosts of 1 worker each, each in a Wine prefix of its own, behind nginx "
          f"(sticky by route cookie, keepalive {scale['keepalive']}); {scale['clients']} clients posting the "
          f"guestbook for {scale['seconds']:g} s, from {scale['processes']} processes. Commit {m['commit']}, "
          f"{m['wine']}, {m['cpus']} of {m['nproc']} CPUs usable ({m['cpu_list']}), load average {m['load']} "
          "at the start.\n")
    print("| hosts | posts/s | x 1 host | median ms | clients per host |")
    print("|---|---|---|---|---|")
    one = scale["runs"].get("1", {}).get("posts_per_s")
    for n, r in sorted(scale["runs"].items(), key=lambda kv: int(kv[0])):
        ratio = f"{r['posts_per_s'] / one:.2f}" if one else "-"
        print(f"| {n} | {r['posts_per_s']:.1f} | {ratio} | {r['median_ms']:.2f} | "
              f"{', '.join(map(str, r['clients_per_host']))} |")
    for n, r in sorted(scale["runs"].items(), key=lambda kv: int(kv[0])):
        for p in r["problems"]:
            print(f"{n} hosts: {p}")
    sticky = all(not r["problems"] for r in scale["runs"].values())
    print(f"\nsessions sticky (every client's posts from one host, in one session): {'yes' if sticky else 'NO'}")
    if one and "4" in scale["runs"]:
        ratio = scale["runs"]["4"]["posts_per_s"] / one
        print(f"4 hosts / 1 host: {ratio:.2f} (target >= {HOSTS_4_PER_1:g}): "
              f"{'met' if ratio >= HOSTS_4_PER_1 else 'MISSED'}")


def numbers(text):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        values = []
    if not values or min(values) < 1 or max(values) > 16:
        sys.exit(f"bench/page scale: --hosts takes numbers of hosts from 1 to 16 separated by commas, not '{text}'")
    return values


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(json.loads(pathlib.Path(sys.argv[2]).read_text())["scale"])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--hosts", default="1,2,4", help="numbers of hosts, comma-separated")
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--keepalive", type=int, default=16, help="idle connections nginx keeps to the hosts")
    parser.add_argument("--processes", type=int, default=4, help="processes the clients run in")
    args = parser.parse_args()
    if args.clients < 1 or not 1 <= args.processes <= args.clients or not 0.5 <= args.seconds <= 600 or \
            args.keepalive < 0:
        sys.exit("bench/page scale: --clients from 1, --processes 1 to the clients, --seconds 0.5 to 600, "
                 "--keepalive from 0")
    counts = numbers(args.hosts)
    scale = {"clients": args.clients, "seconds": args.seconds, "keepalive": args.keepalive,
             "processes": args.processes, "machine": machine(), "runs": {}}
    fields = measure.POSTS["typical"]
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-scale.") as tmp:
        tmp = pathlib.Path(tmp)
        site = tmp / "site"
        measure.make_site(site)
        print(f"bench/page scale: making {max(counts) - 1} more Wine prefixes", file=sys.stderr, flush=True)
        with make_prefixes(tmp, max(counts) - 1) as extra:
            prefixes = [None, *extra]  # the first host runs in the run's own prefix
            for n in counts:
                shutdown = []
                with contextlib.ExitStack() as stack:
                    hosts = [stack.enter_context(pagehost.serving(site, tmp, shutdown, name=f"scale-{n}-{i + 1}",
                                                                  threads=1, prefix=prefixes[i]))
                             for i in range(n)]
                    balancer = stack.enter_context(servers.Balancer(
                        tmp / f"nginx-{n}", [h.port for h in hosts], keepalive=args.keepalive,
                        upstream_header=True))
                    load(balancer.port, fields, args.clients, 1.0, args.processes)  # warm: pages compiled
                    run = load(balancer.port, fields, args.clients, args.seconds, args.processes)
                print(f"bench/page scale: {n} hosts, {args.clients} clients: {run['posts_per_s']:.1f} posts/s, "
                      f"clients per host {run['clients_per_host']}", file=sys.stderr, flush=True)
                run["problems"] += shutdown
                scale["runs"][str(n)] = run
    measure.write_beside(args.out, "scale", scale)
    print(f"bench/page scale: figures in {args.out}", file=sys.stderr)
    table(scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
