#!/usr/bin/env python3
"""The speed of a page: the guestbook's post handler served by the page host
under Wine, four ways, same host, same run, for a typical post and for one
with a 16,000-character message:

  vexlo     examples/guestbook.asp as deployed, with vexlo.function (and an
            include file of nothing, as the others include theirs)
  vbscript  the same page with each module call replaced by the VBScript
            function that does its work (the checks of bench/wine/bench.vbs
            and bench/page/handler.inc, as an include file)
  object    the same page with each call replaced by the value it answers
            for these posts, the object still created and bound
  none      the same again without the object: the page without the
            module's work

vexlo against object gives the share of a request's time in the module's
calls, object against none the share of creating and binding the object.
Each page gets the same closed loop of C clients for S seconds (requests
per second), and one client alone takes the pages in turn for 2S seconds
(the median time of a request), in rounds: the best rate of each page
counts, and the times of the quietest round. Writes the figures as JSON.

  bench/page/measure.py OUT.json [--clients C] [--seconds S] [--rounds R] [--threads N]

Run through bench/page/run, which prepares Wine.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
sys.path[:0] = [str(root / "tests" / "clients"), str(root / "tests" / "support")]
import guestbook  # noqa: E402
import pagehost  # noqa: E402
import servers  # noqa: E402

SITE = "www.example.com"
PAGES = ("vexlo", "vbscript", "object", "none")


def page_code():
    """The VBScript checks of bench.vbs: its section between the markers."""
    text = (root / "bench" / "wine" / "bench.vbs").read_text(encoding="utf-8")
    m = re.search(r"' ---- the page code ----\n(.*?)' ---- timing ----", text, re.S)
    if not m:
        sys.exit("bench/page: bench/wine/bench.vbs has no page code section")
    return m.group(1)


# What the page gets from each call for the benchmark's posts, written in
# its place on the pages that make no calls; {arg} is the call's argument.
ANSWERS = {"chkrq": "", "getip": '"127.0.0.1"', "chklen": "4", "chkemail": "True", "formatbody": "{arg}",
           "makernd": '"ABC123"'}


def answered(m):
    method, arg = m.group(1), m.group(3) or ""
    if method.lower() not in ANSWERS:
        sys.exit(f"bench/page: the guestbook calls {method}, which has no answer in ANSWERS")
    return ANSWERS[method.lower()].format(arg=arg)


def variant(page, kind, include):
    """The guestbook for one kind of page, with the include after the
    directive and Option Explicit (every page includes one file, so that
    they differ in their calls only):
      vexlo     as it is
      vbscript  o.Method made to vbMethod, no object
      object    each o.Method(...) call replaced by its answer, the object kept
      none      the same without the object"""
    if kind == "vbscript":
        page = page.replace('Server.CreateObject("vexlo.function")', "Nothing")
        page = re.sub(r"\bo\.(\w+)", lambda m: "vb" + m.group(1), page)
    elif kind in ("object", "none"):
        if kind == "none":
            page = page.replace('Server.CreateObject("vexlo.function")', "Nothing")
        page = re.sub(r"\bo\.(\w+)(\(([^()]*)\))?", answered, page)
    m = re.match(r"\ufeff?\s*<%@.*?%>(\s*<%\s*Option\s+Explicit\s*%>)?", page, re.S | re.I)
    if not m:
        sys.exit("bench/page: examples/guestbook.asp does not start with its <%@ %> directive")
    return page[:m.end()] + f'<!--#include file="{include}"-->' + page[m.end():]


def make_site(dest):
    dest.mkdir(parents=True)
    page = (root / "examples" / "guestbook.asp").read_text(encoding="utf-8")
    credit = {"@HOME_URL@": servers.cache_value("VEXLO_HOME_URL"), "@HOME_TEXT@": servers.cache_value("VEXLO_HOME_TEXT")}
    handler = (here / "handler.inc").read_text(encoding="utf-8")
    for k, v in credit.items():
        handler = handler.replace(k, v)
    (dest / "vbscript.inc").write_text("<%\n" + page_code() + "%>\n" + handler, encoding="utf-8")
    (dest / "empty.inc").write_text("<%\n' Nothing: the checks of this page are the module's, or none.\n%>\n",
                                    encoding="utf-8")
    (dest / "vbscript.asp").write_text(variant(page, "vbscript", "vbscript.inc"), encoding="utf-8")
    for kind in ("vexlo", "object", "none"):
        (dest / f"{kind}.asp").write_text(variant(page, kind, "empty.inc"), encoding="utf-8")


def message(n):
    """n characters of Chinese text and ASCII, a line break every 60."""
    unit = "留言板测试，谢谢大家的支持。Hello, guestbook! 中文北京上海广州深圳"
    lines, size = [], 0
    while size < n:
        line = (unit * 3)[:min(58, n - size)]
        lines.append(line)
        size += len(line) + 2
    return "\r\n".join(lines)[:n]


POSTS = {
    "typical": {"name": " 张三丰 ", "email": "zhang.san@example.cn", "msg": "<b>你好</b>，第一次来。\r\n祝好！"},
    "message_16000": {"name": "张三丰", "email": "zhang.san@example.cn", "msg": message(16000)},
}


class Client:
    """One connection to the host under the site's name, keeping the session
    cookie it is given, as a browser does."""

    def __init__(self, port):
        self.site = f"{SITE}:{port}"
        self.conn = guestbook.connect(port)
        self.cookie = None

    def timed(self, method, path, body=None, headers=None):
        """One request and its whole answer: (seconds, status, body bytes)."""
        headers = dict(headers or {}, Host=self.site)
        if self.cookie:
            headers["Cookie"] = self.cookie
        t0 = time.monotonic()
        self.conn.request(method, path, body=body, headers=headers)
        response = self.conn.getresponse()
        text = response.read()
        seconds = time.monotonic() - t0
        cookie = response.getheader("Set-Cookie")
        if cookie:
            self.cookie = cookie.split(";", 1)[0]
        return seconds, response.status, text

    def post(self, page, body):
        """The guestbook's post to /PAGE.asp from that page: (seconds, problem
        or None), the problem when the answer is not the accepted page."""
        seconds, status, text = self.timed("POST", f"/{page}.asp", body, {
            "Content-Type": "application/x-www-form-urlencoded", "Referer": f"http://{self.site}/{page}.asp"})
        return seconds, None if status == 200 and "确认码".encode() in text else \
            f"{page}: status {status}: {text.decode('utf-8', 'replace')[:200]!r}"

    def close(self):
        self.conn.close()


def closed_loop(port, page, fields, clients, seconds):
    """Requests per second and the median latency of C clients posting for S
    seconds; every answer must be the accepted page."""
    body = guestbook.encode(fields).encode("ascii")
    stop = time.monotonic() + seconds
    latencies, failures = [], []
    lock = threading.Lock()

    def client():
        c = Client(port)  # one session per client
        mine = []
        while time.monotonic() < stop:
            t, problem = c.post(page, body)
            mine.append(t)
            if problem:
                with lock:
                    failures.append(problem)
                break
        c.close()
        with lock:
            latencies.extend(mine)

    return run_clients(clients, client, latencies, failures)


def run_clients(clients, client, latencies, failures):
    """Runs client() on C threads at once, then gives the requests per second
    and the median of the latencies they gathered; the first failure any of
    them noted is raised."""
    t = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        for f in [pool.submit(client) for _ in range(clients)]:
            f.result()
    elapsed = time.monotonic() - t
    if failures:
        raise RuntimeError(failures[0])
    latencies.sort()
    return {"rps": len(latencies) / elapsed, "median_ms": latencies[len(latencies) // 2] * 1000,
            "requests": len(latencies)}


def in_turns(names, seed, seconds, request):
    """The times of request(name) for each name, taken in turn for S seconds,
    a new order each turn (so that a change in the machine's load reaches
    every name alike, and none always follows a slow one). request gives
    (seconds, problem or None); a problem ends the run. Errors: RuntimeError."""
    times = {name: [] for name in names}
    order = list(names)
    shuffle = random.Random(seed).shuffle
    stop = time.monotonic() + seconds
    while time.monotonic() < stop:
        shuffle(order)
        for name in order:
            t, problem = request(name)
            times[name].append(t)
            if problem:
                raise RuntimeError(problem)
    return times


def alternating(port, fields, seconds):
    """The median time of one request to each page, from one client that
    takes the pages in turn, request by request."""
    body = guestbook.encode(fields).encode("ascii")
    client = Client(port)
    times = in_turns(PAGES, 16, seconds, lambda page: client.post(page, body))
    client.close()
    return {page: sorted(t)[len(t) // 2] * 1000 for page, t in times.items()}


def cpu_list():
    """The CPUs this run may use, as taskset writes them (9-14)."""
    cpus, spans = sorted(os.sched_getaffinity(0)), []
    for c in cpus:
        if spans and c == spans[-1][1] + 1:
            spans[-1][1] = c
        else:
            spans.append([c, c])
    return ",".join(f"{a}-{b}" if a != b else str(a) for a, b in spans)


def machine():
    """The facts a figure is read with: Wine's version, the CPUs this run may
    use (how many, and which) and the load average at the start."""
    wine = subprocess.run([str(pagehost.env_path("VEXLO_WINE")), "--version"], capture_output=True, text=True)
    return {"wine": wine.stdout.strip(), "cpus": len(os.sched_getaffinity(0)), "cpu_list": cpu_list(),
            "load": " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])}


def write_beside(path, key, value):
    """Writes value under key in the JSON file at path, beside what it holds
    already (a figures file that several benchmarks fill)."""
    result = json.loads(path.read_text()) if path.exists() and path.stat().st_size else {}
    result[key] = value
    path.write_text(json.dumps(result, indent=1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--posts", default=",".join(POSTS), help="which posts, comma-separated")
    args = parser.parse_args()
    result = {"clients": args.clients, "seconds": args.seconds, "rounds": args.rounds, "host_threads": args.threads,
              "engine": "Wine's VBScript", "cases": {}}
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-page.") as tmp:
        site = pathlib.Path(tmp) / "site"
        make_site(site)
        problems = []
        with pagehost.serving(site, pathlib.Path(tmp), problems, name="bench-host", threads=args.threads) as host:
            for post in args.posts.split(","):
                fields = POSTS[post]
                best, rounds = {}, []
                for page in PAGES:  # a first short pass: pages compiled, caches warm
                    closed_loop(host.port, page, fields, args.clients, min(1.0, args.seconds))
                for r in range(args.rounds):
                    for page in PAGES:
                        m = closed_loop(host.port, page, fields, args.clients, args.seconds)
                        print(f"bench/page: {post} {page} round {r + 1}: {m['rps']:.1f} req/s",
                              file=sys.stderr, flush=True)
                        b = best.setdefault(page, {"rps": 0.0, "alone_ms": float("inf")})
                        b["rps"] = max(b["rps"], m["rps"])
                    # One client alone, the pages in turn: the time of one request.
                    alone = alternating(host.port, fields, 2 * args.seconds)
                    for page, ms in alone.items():
                        print(f"bench/page: {post} {page} round {r + 1}: {ms:.2f} ms alone", file=sys.stderr,
                              flush=True)
                    rounds.append(alone)
                # The times of one round, the quietest, so that they compare.
                quietest = min(rounds, key=lambda t: sum(t.values()))
                for page in PAGES:
                    best[page]["alone_ms"] = quietest[page]
                result["cases"][post] = best
    result["shutdown_problems"] = problems
    args.out.write_text(json.dumps(result, indent=1))
    print(f"bench/page: figures in {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
