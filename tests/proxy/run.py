#!/usr/bin/env python3
"""getIP behind nginx: the host under Wine, nginx in front of it on free
127.0.0.1 ports (tests/proxy/nginx.conf.in), the client on 127.0.0.3.

  tests/proxy/run.py [--out DIR]

nginx connects to the host from 127.0.0.2, so the host's REMOTE_ADDR is the
proxy's and X-Forwarded-For carries the client's. Two proxies: the usual one
appends the client's address to what the client sent; an edge proxy, the
first a visitor reaches, replaces it. Run through tests/clients/run, which
prepares Wine. Ends with "proxy: N passed, M failed".
"""

import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(here.parent / "clients"), str(here.parent / "support")]
import guestbook  # noqa: E402
import servers  # noqa: E402

CLIENT = "127.0.0.3"
PROXY = "127.0.0.2"
FORGED = "<script>"
SITE = "www.example.com"

# via, X-Forwarded-For the client sends, what the host must see in
# HTTP_X_FORWARDED_FOR and REMOTE_ADDR, what getIP must answer.
IP_CASES = [
    ("direct", None, "", CLIENT, CLIENT),
    ("direct", "192.0.2.10", "192.0.2.10", CLIENT, "192.0.2.10"),
    ("append", None, CLIENT, PROXY, CLIENT),
    # The list as the proxy appended to it: its first entry is whatever the
    # client wrote, not an address, so getIP answers the peer, the proxy.
    ("append", FORGED, f"{FORGED}, {CLIENT}", PROXY, PROXY),
    ("append", f"{FORGED}, 192.0.2.10", f"{FORGED}, 192.0.2.10, {CLIENT}", PROXY, PROXY),
    ("append", "unknown", f"unknown, {CLIENT}", PROXY, PROXY),
    # A well-formed address the client wrote is believed: behind a proxy
    # that appends, the client chooses getIP's answer.
    ("append", "192.0.2.10", f"192.0.2.10, {CLIENT}", PROXY, "192.0.2.10"),
    # The edge proxy lets nothing of the client's header through.
    ("edge", None, CLIENT, PROXY, CLIENT),
    ("edge", FORGED, CLIENT, PROXY, CLIENT),
    ("edge", "192.0.2.10", CLIENT, PROXY, CLIENT),
]


def get(port, path, forwarded, host):
    conn = guestbook.connect(port, source=CLIENT)
    try:
        headers = {"Host": host}
        if forwarded is not None:
            headers["X-Forwarded-For"] = forwarded
        conn.request("GET", path, headers=headers)
        response = conn.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        conn.close()


def main():
    args, result = servers.suite("proxy", __doc__)

    refusal = servers.refusal()
    with servers.behind_nginx("proxy", args.out) as (host, nginx, shutdown):
        ports = {"direct": host.port, "append": nginx.append_port, "edge": nginx.edge_port}
        for via, forwarded, want_xff, want_remote, want_ip in IP_CASES:
            name = f"getIP {via}, X-Forwarded-For {forwarded!r}"
            status, body = get(ports[via], "/ip.asp", forwarded, f"{SITE}:{ports[via]}")
            seen = dict(line.split("=", 1) for line in body.splitlines() if "=" in line)
            want = {"getIP": want_ip, "HTTP_X_FORWARDED_FOR": want_xff, "REMOTE_ADDR": want_remote,
                    "SERVER_NAME": SITE}
            problems = [] if status == 200 else [f"status {status}: {body[:300]!r}"]
            problems += [f"{k} = {seen.get(k)!r}, expected {v!r}" for k, v in want.items() if seen.get(k) != v]
            result(name, problems)

        # The guestbook through each proxy: the post from the site's own
        # page is accepted and shows the address, never as markup.
        fields = {"name": "张三", "email": "zhang.san@example.cn", "email_ok": True, "msg": "你好\r\n世界"}
        for via, forwarded, want_ip in [("append", None, CLIENT), ("append", FORGED, PROXY),
                                        ("edge", FORGED, CLIENT), ("direct", None, CLIENT)]:
            port = ports[via]
            host_header = f"{SITE}:{port}"
            referer = f"http://{host_header}/guestbook.asp"
            conn = guestbook.connect(port, source=CLIENT)
            try:
                extra = {"X-Forwarded-For": forwarded} if forwarded else {}
                status, _, body = guestbook.post(conn, fields, referer, host_header, extra=extra)
            finally:
                conn.close()
            problems = guestbook.check(fields, referer, SITE, status, body, refusal, ip=want_ip)
            result(f"guestbook post {via}, X-Forwarded-For {forwarded!r}", problems)

        # A post from another site is refused through the proxy as well.
        port = nginx.append_port
        conn = guestbook.connect(port, source=CLIENT)
        try:
            status, _, body = guestbook.post(conn, fields, f"http://attacker.example:{port}/", f"{SITE}:{port}")
        finally:
            conn.close()
        result("guestbook post from another site through the proxy",
               [] if status == 200 and body.endswith(refusal) else [f"status {status}: {body[:200]!r}"])
    result("the host ran to the end and stopped cleanly", shutdown)
    return result.finish()


if __name__ == "__main__":
    sys.exit(main())
