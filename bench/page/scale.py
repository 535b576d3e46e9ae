#!/usr/bin/env python3
"""Scale-out by processes: page hosts of one worker each, every one in a Wine
prefix of its own (so with a Wine server of its own), behind one nginx that
keeps each visitor on one host (tests/clients/servers.py's balancer_conf: a
route cookie of nginx's, hashed consistently). For each number of hosts in
turn, in one run, C clients post the guestbook (bench/page/measure.py's
vexlo page) through nginx for S seconds: posts per second, the median time
of a post, and each host's share of the posts.

Each client is a stream of visitors, V posts each, one after the other, as
a site's visitors come and go (with 16 fixed visitors the hash's luck of
one run would decide how the hosts share them); every visitor is a browser
of its own (its connection, route cookie and session), and every answer must
be the accepted page from the host that gave the visitor's first answer
(nginx names it in X-Upstream), in the visitor's one session: a visitor
that moves or is given a second session fails the run. The clients
run in several processes, so that the load does not stop at what one Python
process can send. Every host runs from the start, and each round puts the
first N behind a balancer of their own, the numbers of hosts in turn; the
median round of each N counts, with the CPUs that the hosts, their Wine
servers and the clients kept busy. The figure of the target is N hosts / 1
host of the same run (a report: nothing fails on a miss).

--io-threads gives the configurations, measured in the same rounds: by
default hosts of two network threads, of one, and of the host's default (0:
one per usable CPU, at most 8). A host of one worker has work for one or
two; the default's further threads wake for nothing and take the CPUs the
other hosts need, and one alone holds a single host back. --one-prefix
adds the first configuration's hosts all in the run's one prefix, sharing
its Wine server: what a prefix of its own per host is for.

  bench/page/scale.py OUT.json [--hosts 1,2,4] [--clients C] [--seconds S]
                      [--rounds R] [--visit V] [--io-threads 2,1,0] [--one-prefix]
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
import resource
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
import host as hostbench  # noqa: E402
import measure  # noqa: E402
from measure import guestbook, pagehost, servers  # noqa: E402

HOSTS_4_PER_1 = 2.5  # target: 4 hosts at least this many times 1 host at 16 clients
ACCEPTED = "确认码".encode()


def visit(port, body, stop, posts, times, per_host):
    """One visitor, a browser of its own (its connection, route cookie and
    session), posting until stop (monotonic seconds) or posts posts (0: no
    bound): each post's time goes to times, each post is counted under the
    host that answered it in per_host. Gives the problem, or None when every
    answer was the accepted page from the visitor's first host in its one
    session."""
    site = f"{measure.SITE}:{port}"
    headers = {"Host": site, "Content-Type": "application/x-www-form-urlencoded",
               "Referer": f"http://{site}/vexlo.asp"}
    cookies, sessions, upstream, made = {}, set(), None, 0
    conn = guestbook.connect(port)
    try:
        while time.monotonic() < stop and (not posts or made < posts):
            if cookies:
                headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in cookies.items())
            t0 = time.monotonic()
            conn.request("POST", "/vexlo.asp", body=body, headers=headers)
            response = conn.getresponse()
            text = response.read()
            times.append(time.monotonic() - t0)
            made += 1
            for name, value in response.getheaders():
                if name.lower() == "set-cookie":
                    key, _, cookie = (s.strip() for s in value.split(";", 1)[0].partition("="))
                    cookies[key] = cookie
                    if key == "VEXLOSESSION":
                        sessions.add(cookie)
            seen = response.getheader("X-Upstream")
            upstream = upstream or seen
            per_host[seen] = per_host.get(seen, 0) + 1
            if response.status != 200 or ACCEPTED not in text:
                return f"status {response.status}: {text.decode('utf-8', 'replace')[:200]!r}"
            if seen != upstream:
                return f"answered by {upstream}, then by {seen}"
    except (OSError, ValueError) as e:  # http.client's errors are OSError or ValueError
        return repr(e)
    finally:
        conn.close()
    return None if len(sessions) == 1 else f"{len(sessions)} sessions, not 1"


def client(port, body, start, stop, posts):
    """One client from start to stop: visitor after visitor (visit), each
    of posts posts (0: one visitor throughout). Gives (post times, posts per
    host, visitors, problem or None); a problem ends the client."""
    times, per_host, visitors = [], {}, 0
    time.sleep(max(0.0, start - time.monotonic()))
    while time.monotonic() < stop:
        visitors += 1
        problem = visit(port, body, stop, posts, times, per_host)
        if problem:
            return times, per_host, visitors, f"visitor {visitors}: {problem}"
    return times, per_host, visitors, None


def clients_here(port, body, count, start, stop, posts):
    """count clients on threads of this process: their client() results."""
    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        futures = [pool.submit(client, port, body, start, stop, posts) for _ in range(count)]
        return [f.result() for f in futures]


def load(port, fields, clients, seconds, processes, posts):
    """C clients in P processes posting to port for S seconds, all starting
    together, each a new visitor every posts posts (0: never): posts per
    second, the median time of a post, each host's share of the posts and the
    problems of the clients that failed."""
    body = guestbook.encode(fields).encode("ascii")
    start = time.monotonic() + 1.0  # every process ready
    stop = start + seconds
    shares = [clients // processes + (1 if i < clients % processes else 0) for i in range(processes)]
    with concurrent.futures.ProcessPoolExecutor(processes) as pool:
        futures = [pool.submit(clients_here, port, body, n, start, stop, posts) for n in shares if n]
        results = [r for f in futures for r in f.result()]
    times = sorted(t for r in results for t in r[0])
    per_host = {}
    for r in results:
        for host, n in r[1].items():
            per_host[host] = per_host.get(host, 0) + n
    return {"posts_per_s": len(times) / seconds, "posts": len(times),
            "median_ms": times[len(times) // 2] * 1000 if times else None,
            "host_shares": sorted((n / max(1, len(times)) for n in per_host.values()), reverse=True),
            "visitors": sum(r[2] for r in results),
            "problems": [f"client {n + 1}: {r[3]}" for n, r in enumerate(results) if r[3]]}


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
    """The facts a figure is read with (measure.machine), the CPUs of the
    machine and the commit."""
    commit = subprocess.run(["git", "-C", str(here), "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    return {**measure.machine(), "nproc": os.cpu_count(), "commit": commit.stdout.strip()}


def io_name(io):
    return f"{io} network thread{'s' if io > 1 else ''}" if io else "the default network threads"


def ios_of(scale):
    return {c["io_threads"] for c in scale["configs"] if not c.get("one_prefix")}


def config_name(config):
    return io_name(config["io_threads"]) + (", all in one prefix" if config.get("one_prefix") else "")


def table(scale):
    m = scale["machine"]
    print(f"\nScale-out: page hosts of 1 worker each, each in a Wine prefix of its own, behind nginx "
          f"(sticky by route cookie, keepalive {scale['keepalive']}); {scale['clients']} clients posting the "
          f"guestbook (" + (f"a new visitor every {scale['visit']} posts" if scale["visit"] else "one visitor each") +
          f") for {scale['seconds']:g} s from {scale['processes']} processes, {scale['rounds']} rounds (the "
          f"configurations and numbers of hosts in turn; the median round shown). Commit {m['commit']}, "
          f"{m['wine']}, {m['cpus']} of {m['nproc']} CPUs usable ({m['cpu_list']}), load average {m['load']} "
          "at the start.\n")
    print("| network threads | prefixes | hosts | posts/s | x 1 host | rounds, posts/s | median ms | hosts' shares of "
          "the posts | CPUs busy: hosts, Wine servers, clients |")
    print("|---|---|---|---|---|---|---|---|---|")
    best = {}
    for config in scale["configs"]:
        runs = sorted(config["runs"].items(), key=lambda kv: int(kv[0]))
        one = config["runs"].get("1", {}).get("posts_per_s")
        for n, r in runs:
            if not config.get("one_prefix"):
                best[n] = max(best.get(n, 0), r["posts_per_s"])
            ratio = f"{r['posts_per_s'] / one:.2f}" if one else "-"
            cpus = r["cpus"]
            print(f"| {config['io_threads'] or 'default'} | {'one' if config.get('one_prefix') else 'own'} | {n} | "
                  f"{r['posts_per_s']:.1f} | {ratio} | "
                  f"{', '.join(f'{x:.0f}' for x in r['rates'])} | {r['median_ms']:.2f} | "
                  f"{', '.join(f'{s:.0%}' for s in r['host_shares'])} | {cpus['hosts']:.2f}, "
                  f"{cpus['wine servers']:.2f}, {cpus['clients']:.2f} |")
    print()
    for config in scale["configs"]:
        for n, r in config["runs"].items():
            for p in r["problems"]:
                print(f"{config_name(config)}, {n} hosts: {p}")
        for p in config["shutdown_problems"]:
            print(f"host shutdown: {p}")
    sticky = all(not r["problems"] for c in scale["configs"] for r in c["runs"].values())
    print(f"sessions sticky (every visitor's posts from one host, in one session): {'yes' if sticky else 'NO'}")
    for config in scale["configs"]:
        runs = config["runs"]
        if "1" in runs and "4" in runs:
            ratio = runs["4"]["posts_per_s"] / runs["1"]["posts_per_s"]
            print(f"4 hosts / 1 host, {config_name(config)}: {ratio:.2f}" + ("" if config.get("one_prefix") else
                  f" (target >= {HOSTS_4_PER_1:g}): {'met' if ratio >= HOSTS_4_PER_1 else 'MISSED'}"))
    if len(ios_of(scale)) > 1 and "1" in best and "4" in best:
        print(f"4 hosts / 1 host, each in its faster configuration: {best['4'] / best['1']:.2f}")


def numbers(text, option, least):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        values = []
    if not values or min(values) < least or max(values) > 16:
        sys.exit(f"bench/page scale: {option} takes numbers from {least} to 16 separated by commas, not '{text}'")
    return values


def cpu_seconds(pid):
    """The CPU time a process has used (user and system), 0 once it has gone."""
    try:
        fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measured(hosts, servers_pids, tmp, name, args):
    """One round: nginx in front of hosts, a warm-up, then the load; with the
    CPUs that the hosts, their Wine servers and the clients kept busy."""
    fields = measure.POSTS["typical"]
    with servers.Balancer(tmp / name, [h.port for h in hosts], keepalive=args.keepalive,
                          upstream_header=True) as balancer:
        load(balancer.port, fields, args.clients, 1.0, args.processes, args.visit)  # warm: pages compiled
        pids = {"hosts": [h.proc.pid for h in hosts], "wine servers": servers_pids}
        before = {k: sum(cpu_seconds(p) for p in v) for k, v in pids.items()}
        clients_before = resource.getrusage(resource.RUSAGE_CHILDREN)
        run = load(balancer.port, fields, args.clients, args.seconds, args.processes, args.visit)
        clients_after = resource.getrusage(resource.RUSAGE_CHILDREN)
        run["cpus"] = {k: (sum(cpu_seconds(p) for p in v) - before[k]) / args.seconds for k, v in pids.items()}
        run["cpus"]["clients"] = (clients_after.ru_utime + clients_after.ru_stime - clients_before.ru_utime -
                                  clients_before.ru_stime) / args.seconds
    return run


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        table(json.loads(pathlib.Path(sys.argv[2]).read_text())["scale"])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--hosts", default="1,2,4", help="numbers of hosts, comma-separated")
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=3, help="rounds, each number of hosts in turn")
    parser.add_argument("--keepalive", type=int, default=16, help="idle connections nginx keeps to the hosts")
    parser.add_argument("--visit", type=int, default=25, help="posts of a visitor (0: one visitor a client)")
    parser.add_argument("--io-threads", default="2,1,0",
                        help="each host's network threads, a configuration each, comma-separated (0: the default)")
    parser.add_argument("--processes", type=int, default=4, help="processes the clients run in")
    parser.add_argument("--one-prefix", action="store_true",
                        help="also the first configuration's hosts all in the run's one prefix")
    args = parser.parse_args()
    if args.clients < 1 or not 1 <= args.processes <= args.clients or not 0.5 <= args.seconds <= 600 or \
            args.keepalive < 0 or args.visit < 0 or not 1 <= args.rounds <= 20:
        sys.exit("bench/page scale: --clients from 1, --processes 1 to the clients, --seconds 0.5 to 600, "
                 "--rounds 1 to 20, --keepalive and --visit from 0")
    counts = numbers(args.hosts, "--hosts", 1)
    ios = list(dict.fromkeys(numbers(args.io_threads, "--io-threads", 0)))
    scale = {"clients": args.clients, "visit": args.visit, "seconds": args.seconds, "rounds": args.rounds,
             "keepalive": args.keepalive, "processes": args.processes, "machine": machine(),
             "configs": [{"io_threads": io, "one_prefix": one, "runs": {}, "shutdown_problems": []}
                         for io, one in [*((io, False) for io in ios), *([(ios[0], True)] if args.one_prefix else [])]]}
    rounds = {(c["io_threads"], c.get("one_prefix"), n): [] for c in scale["configs"] for n in counts}
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-scale.") as tmp:
        tmp = pathlib.Path(tmp)
        site = tmp / "site"
        measure.make_site(site)
        print(f"bench/page scale: making {max(counts) - 1} more Wine prefixes", file=sys.stderr, flush=True)
        with make_prefixes(tmp, max(counts) - 1) as extra, contextlib.ExitStack() as stack:
            # Every host of every configuration runs from the start (those of
            # one prefix share its Wine server, but only one of them has
            # work at a time); each round puts the first N hosts of a
            # configuration behind a balancer of their own, so that the
            # rounds alternate and a change in the machine's load reaches all
            # alike.
            prefixes = [None, *extra]  # the first hosts run in the run's own prefix
            hosts = {}
            for config in scale["configs"]:
                io, one = config["io_threads"], config.get("one_prefix")
                hosts[io, one] = [stack.enter_context(pagehost.serving(
                    site, tmp, config["shutdown_problems"],
                    name=f"scale-{io or 'default'}n-{'one' if one else 'own'}-host-{i + 1}", threads=1,
                    prefix=None if one else p, extra=["--io-threads", str(io)] if io else []))
                    for i, p in enumerate(prefixes)]
            own_pids = [(hostbench.wineserver_pids() or [0])[0], *(p.server.pid for p in extra)]
            for r in range(args.rounds):
                for config in scale["configs"]:
                    io, one = config["io_threads"], config.get("one_prefix")
                    for n in counts:
                        run = measured(hosts[io, one][:n], own_pids[:1] if one else own_pids[:n], tmp,
                                       f"nginx-{r}-{io}-{one}-{n}", args)
                        rounds[io, one, n].append(run)
                        print(f"bench/page scale: round {r + 1}, {config_name(config)}, {n} hosts: "
                              f"{run['posts_per_s']:.1f} posts/s, hosts' shares " +
                              ", ".join(f"{s:.0%}" for s in run["host_shares"]) + ", CPUs " +
                              ", ".join(f"{k} {v:.2f}" for k, v in run["cpus"].items()), file=sys.stderr, flush=True)
    for config in scale["configs"]:
        for n in counts:
            runs = rounds[config["io_threads"], config.get("one_prefix"), n]
            rates = sorted(r["posts_per_s"] for r in runs)
            median = min(runs, key=lambda r: abs(r["posts_per_s"] - rates[len(rates) // 2]))
            config["runs"][str(n)] = dict(median, rates=rates, problems=[p for r in runs for p in r["problems"]])
    measure.write_beside(args.out, "scale", scale)
    print(f"bench/page scale: figures in {args.out}", file=sys.stderr)
    table(scale)
    return 0


if __name__ == "__main__":
    sys.exit(main())
