#!/usr/bin/env python3
"""Many visitors at once: C clients post the guestbook to the host under
Wine for T seconds, and every answer is checked against what the page must
show.

  tests/load/run.py [--clients C] [--seconds T] [--max-requests N]
                    [--max-growth-mib M] [--threads N] [--json FILE]

The posts mix valid and invalid inputs, foreign referers, empty fields and
long Chinese texts near the 16-bit limits of ChkLen. Each client keeps its
connection and its session cookie, as a browser does. The run stops by
itself after T seconds or N requests, whichever comes first; all traffic
goes to 127.0.0.1. It prints requests per second, the median and 99th
percentile latency and the errors, and fails on any wrong answer, any 5xx,
a host that ends during the run, host memory (resident set of the Wine
process) that grows by more than M MiB from the end of the warm-up (the
first quarter of the run, at most 5 s) to the end, or live module objects
at shutdown. Run through tests/clients/run, which prepares Wine.
Ends with "load: N passed, M failed".
"""

import argparse
import asyncio
import concurrent.futures
import http.client
import json
import pathlib
import random
import statistics
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(here.parent / "clients"), str(here.parent / "support")]
import guestbook  # noqa: E402
import pagehost  # noqa: E402
import servers  # noqa: E402

SITE = "www.example.com"
HAN = "中文北京张三丰李四王五上海广州深圳天津"  # all double-byte in code page 936, none of the page's words


def han(n, seed=0):
    return "".join(HAN[(i * 7 + seed) % len(HAN)] for i in range(n))


def long_message(n):
    """n code units of Chinese text with a line break every 40 characters."""
    text, size = [], 0
    while size < n:
        line = han(min(38, n - size), size)
        text.append(line)
        size += len(line) + 2
    return "\r\n".join(text)[:n]


GOOD_EMAIL = {"email": "zhang.san@example.cn", "email_ok": True}


def cases(port):
    """(weight, label, fields, referer) for the mix of posts."""
    own = f"http://{SITE}:{port}/guestbook.asp"
    mix = [
        (30, "typical", {"name": "  张三丰 ", **GOOD_EMAIL, "msg": "<b>你好</b> & 'hi'\r\n第二行"}, own),
        (6, "ascii name", {"name": "Zhang San", **GOOD_EMAIL, "msg": "hello"}, own),
        (8, "foreign site", {"name": "攻击者", **GOOD_EMAIL, "msg": "x"}, f"http://attacker.example:{port}/"),
        (3, "secure page of the site", {"name": "张三", **GOOD_EMAIL, "msg": "x"}, f"https://{SITE}/guestbook.asp"),
        (3, "host that begins with the name", {"name": "张三", **GOOD_EMAIL, "msg": "x"},
         f"http://{SITE}.attacker.example/"),
        (3, "no referer", {"name": "张三", **GOOD_EMAIL, "msg": "x"}, ""),
        (3, "user name before the host", {"name": "张三", **GOOD_EMAIL, "msg": "x"}, f"http://user@{SITE}/"),
        (6, "invalid e-mail", {"name": "李四", "email": "li.si@@example", "msg": "hi"}, own),
        (4, "empty fields", {"name": "", "email": "", "msg": ""}, own),
        (3, "spaces for a name", {"name": "   ", **GOOD_EMAIL, "msg": "hi"}, own),
        (3, "empty message", {"name": "王五", **GOOD_EMAIL, "msg": ""}, own),
        (4, "ten Chinese characters", {"name": han(10), **GOOD_EMAIL, "msg": "ok"}, own),
        (4, "eleven Chinese characters", {"name": han(11), **GOOD_EMAIL, "msg": "ok"}, own),
        # The guard before ChkLen, and names on which ChkLen would overflow:
        # the page must ask again, never fail.
        (2, "name at the guard", {"name": " " * 90 + han(10), **GOOD_EMAIL, "msg": "ok"}, own),
        (2, "name past the guard", {"name": han(101), **GOOD_EMAIL, "msg": "ok"}, own),
        (2, "name of 16,383 Chinese characters", {"name": han(16383), **GOOD_EMAIL, "msg": "ok"}, own),
        (2, "name of 16,384 Chinese characters", {"name": han(16384), **GOOD_EMAIL, "msg": "ok"}, own),
        (2, "name of 40,000 characters", {"name": "a" * 40000, **GOOD_EMAIL, "msg": "ok"}, own),
        # The message: at most 16,000 characters, counted by ChkLen on a copy
        # (32,000 at most); 16,000 Chinese characters count exactly 32,000.
        (4, "message of 16,000 characters", {"name": "张三", **GOOD_EMAIL, "msg": long_message(16000)}, own),
        (3, "message of 16,000 Chinese characters", {"name": "张三", **GOOD_EMAIL, "msg": han(16000)}, own),
        (2, "message of 16,001 characters", {"name": "张三", **GOOD_EMAIL, "msg": long_message(16001)}, own),
        (2, "message of 32,767 Chinese characters", {"name": "张三", **GOOD_EMAIL, "msg": han(32767)}, own),
    ]
    for _, _, fields, _ in mix:  # encoded once: the clients spend their time waiting, not encoding
        fields["_body"] = guestbook.encode(fields).encode("ascii")
    return mix


class Client:
    """One visitor: a kept-alive connection and its session cookie."""

    def __init__(self, port):
        self.port = port
        self.conn = None
        self.cookie = None

    def post(self, fields, referer):
        for attempt in (1, 2):
            if self.conn is None:
                self.conn = guestbook.connect(self.port)
            try:
                status, headers, body = guestbook.post(self.conn, fields, referer, f"{SITE}:{self.port}",
                                                       cookie=self.cookie)
                break
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # A kept-alive connection the host closed between requests.
                self.conn.close()
                self.conn = None
                if attempt == 2:
                    raise
        for name, value in headers:
            if name.lower() == "set-cookie":
                self.cookie = value.split(";", 1)[0]
            if name.lower() == "connection" and value.lower() == "close":
                self.conn.close()
                self.conn = None
        return status, body


async def run_load(args, host, refusal):
    port = host.port
    mix = cases(port)
    weights = [w for w, *_ in mix]
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=args.clients)
    loop = asyncio.get_running_loop()
    start = time.monotonic()
    deadline = start + args.seconds
    warm_end = start + args.warmup
    state = {"requests": 0, "rss_warm": None}
    latencies, errors, by_label = [], [], {}

    async def visitor(k):
        rng = random.Random(k)
        client = Client(port)
        while time.monotonic() < deadline and state["requests"] < args.max_requests:
            state["requests"] += 1
            _, label, fields, referer = rng.choices(mix, weights)[0]
            t0 = time.monotonic()
            try:
                status, body = await loop.run_in_executor(pool, client.post, fields, referer)
            except (OSError, http.client.HTTPException) as e:
                errors.append(f"{label}: {type(e).__name__}: {e}")
                client = Client(port)
                if not host.alive():
                    return
                continue
            t1 = time.monotonic()
            if t0 >= warm_end:
                latencies.append(t1 - t0)
            by_label[label] = by_label.get(label, 0) + 1
            for problem in guestbook.check(fields, referer, SITE, status, body, refusal):
                errors.append(f"{label}: {problem}")

    async def memory():
        await asyncio.sleep(max(0.0, warm_end - time.monotonic()))
        state["rss_warm"] = host.rss_kib()
        state["timed_from"] = time.monotonic()
        state["count_at_warm"] = state["requests"]

    await asyncio.gather(memory(), *(visitor(k) for k in range(args.clients)))
    end = time.monotonic()
    rss_end = host.rss_kib()
    pool.shutdown()
    timed = max(1e-9, end - state.get("timed_from", start))
    lat = sorted(latencies)
    report = {
        "clients": args.clients,
        "seconds": round(end - start, 1),
        "host_threads": args.threads,
        "requests": sum(by_label.values()),
        "requests_per_second": round(len(lat) / timed, 1),
        "median_ms": round(statistics.median(lat) * 1000, 1) if lat else None,
        "p99_ms": round(lat[min(len(lat) - 1, int(len(lat) * 0.99))] * 1000, 1) if lat else None,
        "errors": len(errors),
        "rss_warm_kib": state["rss_warm"],
        "rss_end_kib": rss_end,
        "by_case": by_label,
    }
    return report, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--max-requests", type=int, default=50000)
    parser.add_argument("--max-growth-mib", type=float, default=8)
    parser.add_argument("--threads", type=int, default=4, help="the host's worker threads")
    parser.add_argument("--json", type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path, default=pagehost.env_path("VEXLO_BUILD") / "clients")
    args = parser.parse_args()
    args.warmup = min(5.0, args.seconds / 4)
    args.out.mkdir(parents=True, exist_ok=True)
    result = pagehost.Tally("load")

    refusal = servers.refusal()
    print(f"load: {args.clients} clients for {args.seconds:g} s (at most {args.max_requests} requests), "
          f"warm-up {args.warmup:g} s, host with {args.threads} threads", flush=True)
    with tempfile.TemporaryDirectory(prefix="vexlo-load.") as tmp:
        site = servers.make_site(pathlib.Path(tmp) / "site")
        shutdown = []
        with pagehost.serving(site, args.out, shutdown, name="load-host", threads=args.threads) as host:
            report, errors = asyncio.run(run_load(args, host, refusal))
            crashed = not host.alive()
    print("load: " + json.dumps(report, ensure_ascii=False))
    print(f"load: {report['requests']} requests in {report['seconds']} s, {report['requests_per_second']} req/s "
          f"after the warm-up, median {report['median_ms']} ms, 99th percentile {report['p99_ms']} ms, "
          f"{report['errors']} errors")
    if args.json:
        args.json.write_text(json.dumps(report, ensure_ascii=False, indent=1))
    shown = errors[:10] + ([f"... and {len(errors) - 10} more"] if len(errors) > 10 else [])
    result("every answer is the page the post must give", shown)
    result("the host served to the end", ["the host ended during the run"] if crashed else [])
    result("requests were made after the warm-up", [] if report["median_ms"] is not None else ["none"])
    growth = None
    if report["rss_warm_kib"] and report["rss_end_kib"]:
        growth = (report["rss_end_kib"] - report["rss_warm_kib"]) / 1024
        print(f"load: host memory {report['rss_warm_kib'] // 1024} MiB after the warm-up, "
              f"{report['rss_end_kib'] // 1024} MiB at the end ({growth:+.1f} MiB; bound {args.max_growth_mib:g} MiB)")
    result(f"host memory grows by at most {args.max_growth_mib:g} MiB after the warm-up",
           ["the host's memory could not be read"] if growth is None else
           [f"it grew by {growth:.1f} MiB"] if growth > args.max_growth_mib else [])
    result("the host stopped cleanly with no live module object", shutdown)
    return result.finish()


if __name__ == "__main__":
    sys.exit(main())
