"""The page host against hostile and careless clients, over raw sockets.

Called from client.py's full() with that module, whose Host, check, raw and
request it uses. Every connection has a time limit and their number is
fixed; the hosts are started with the options each case needs.
"""

import concurrent.futures
import os
import re
import socket
import threading
import time

T = 10  # the time limit of one answer, in seconds
BIG = 8 * 1024 * 1024  # the file 40 clients ask for and never read
HUGE = 17 * 1024 * 1024  # a file larger than any whole-file read used to allow


LEFTOVER = {}  # socket number: bytes read past the last answer, the start of the next


def connect(port, timeout=T):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    LEFTOVER.pop(s.fileno(), None)
    return s


def read_answer(s, head_only=False):
    """One answer from s: (status, version, headers {lower name: [values]}, body, complete).
    complete is False when the connection ended before the answer did."""
    data = LEFTOVER.pop(s.fileno(), b"")
    deadline = time.monotonic() + T

    def more():
        nonlocal data
        if time.monotonic() > deadline:
            return False
        try:
            chunk = s.recv(65536)
        except (socket.timeout, ConnectionResetError):
            return False
        data += chunk
        return bool(chunk)

    while b"\r\n\r\n" not in data:
        if not more():
            return None, None, {}, data, False
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    m = re.match(r"HTTP/(1\.[01]) (\d{3})", lines[0])
    version, status = (m.group(1), int(m.group(2))) if m else (None, None)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    data = rest
    if head_only or (status is not None and (status < 200 or status in (204, 304))):
        LEFTOVER[s.fileno()] = data
        return status, version, headers, b"", True
    if "chunked" in ",".join(headers.get("transfer-encoding", [])):
        body = b""
        while True:
            while b"\r\n" not in data:
                if not more():
                    return status, version, headers, body, False
            size_line, _, data = data.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            while len(data) < size + 2:
                if not more():
                    return status, version, headers, body + data[:size], False
            body += data[:size]
            data = data[size + 2:]
            if size == 0:
                LEFTOVER[s.fileno()] = data
                return status, version, headers, body, True
    if "content-length" in headers:
        length = int(headers["content-length"][0])
        while len(data) < length:
            if not more():
                return status, version, headers, data, False
        LEFTOVER[s.fileno()] = data[length:]
        return status, version, headers, data[:length], True
    while more():
        pass
    return status, version, headers, data, True


def exchange(port, requests):
    """Sends each request on one connection, reading its answer before the next."""
    out = []
    with connect(port) as s:
        for r in requests:
            s.sendall(r)
            out.append(read_answer(s, head_only=r.startswith(b"HEAD ")))
    return out


def closed_by_host(s, wait):
    """Whether the host ends the connection within wait seconds (what it sent is read and dropped)."""
    s.settimeout(0.5)
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        try:
            if not s.recv(1 << 20):
                return True
        except socket.timeout:
            continue
        except OSError:
            return True
    return False


def rss_mib(host):
    """The resident memory of the host's process, in MiB (0 once it has gone)."""
    return (host.rss_kib() or 0) // 1024


def framing_cases():
    smuggled = b"GET /static.txt HTTP/1.1\r\nHost: x\r\n\r\n"
    chunked_body = b"%x\r\n" % len(smuggled) + smuggled + b"\r\n0\r\n\r\n"
    cases = []
    for coding in ["gzip", "identity", "chunked, identity", "xchunked", "gzip, chunked, gzip"]:
        cases.append((f"Transfer-Encoding: {coding} with a body", b"POST /request.asp HTTP/1.1\r\nHost: x\r\n"
                      b"Transfer-Encoding: " + coding.encode() + b"\r\n\r\n" + smuggled))
    cases += [
        ("Transfer-Encoding with Content-Length", b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n"
         b"Transfer-Encoding: chunked\r\n\r\n" % len(chunked_body) + chunked_body),
        ("two Content-Length values", b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
         b"Content-Length: 40\r\n\r\nabcd" + smuggled),
        ("duplicate Host", b"GET /static.txt HTTP/1.1\r\nHost: a.example\r\nHost: b.example\r\n\r\n"),
        ("HTTP/1.1 without Host", b"GET /static.txt HTTP/1.1\r\nAccept: */*\r\n\r\n"),
        ("a space before the colon", b"GET /static.txt HTTP/1.1\r\nHost: x\r\nContent-Length : 5\r\n\r\nabcde"),
    ]
    return cases


def test_framing(c, port):
    for name, data in framing_cases():
        got, closed = c.raw(port, data, wait=T)
        answers = re.findall(rb"HTTP/1\.[01] \d{3}", got)
        c.check(f"framing: {name}: 400 and close, nothing smuggled", c.status_of(got) == 400 and closed and
                len(answers) == 1 and b"a static file" not in got, (c.status_of(got), closed, got[:200]))
    got, closed = c.raw(port, b"GET /static.txt HTTP/1.0\r\n\r\n")
    c.check("framing: HTTP/1.0 without Host is served", got.startswith(b"HTTP/1.0 200") and
            got.endswith(b"a static file\n"), got[:200])


def test_request_limits(c, port):
    body = b"5\r\nhello\r\n0\r\n"
    for name, trailer in [("value", b"X-Trailer: " + b"v" * 65534), ("name", b"X" * 65534 + b": v"),
                          ("many fields", b"".join(b"X-T%d: %s\r\n" % (i, b"v" * 1000) for i in range(70))[:-2])]:
        data = b"POST /request.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body + trailer + \
            b"\r\n\r\n"
        got, closed = c.raw(port, data, wait=T)
        c.check(f"a chunked request with a trailer {name} of 64 KiB: 400 or 431, closed",
                c.status_of(got) in (400, 431) and closed, (c.status_of(got), closed, got[:100]))
    c.check("the host goes on after the trailers", c.request(port, "/static.txt").status == 200)
    got, closed = c.raw(port, b"GET /" + b"a" * 40000 + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    c.check("a 40 KB request line gets 414", c.status_of(got) == 414 and closed, (c.status_of(got), got[:100]))
    got, closed = c.raw(port, b"GET /static.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 40000 + b"\r\n\r\n")
    c.check("40 KB of headers after a short line still get 431", c.status_of(got) == 431, got[:100])


def test_versions(c, port):
    keep = b"Connection: keep-alive\r\n\r\n"
    answers = exchange(port, [b"GET /static.txt HTTP/1.0\r\n" + keep, b"GET /function.asp?m=getip HTTP/1.0\r\n" + keep,
                              b"GET /nosuch.txt HTTP/1.0\r\n" + keep, b"HEAD /static.txt HTTP/1.0\r\n" + keep,
                              b"GET /static.txt HTTP/1.0\r\n\r\n"])
    summary = [(a[0], a[1], a[2].get("connection")) for a in answers]
    c.check("HTTP/1.0 keep-alive: each answer is HTTP/1.0 with Connection: keep-alive on one connection",
            [s[:2] for s in summary] == [(200, "1.0"), (200, "1.0"), (404, "1.0"), (200, "1.0"), (200, "1.0")] and
            all(s[2] == ["keep-alive"] for s in summary[:4]) and answers[0][3] == b"a static file\n" and
            answers[1][3].strip() == b"127.0.0.1" and all(a[4] for a in answers), summary)
    got, closed = c.raw(port, b"GET /flush.asp?case=flush HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
    c.check("HTTP/1.0: a flushed page is answered as HTTP/1.0 and ends with the connection",
            got.startswith(b"HTTP/1.0 200") and closed and b"\r\n\r\n\nfirst\nsecond\n" in got, got[:300])


def test_no_body(c, port):
    for status in ["304 Not Modified", "204 No Content"]:
        for flush in ["0", "1"]:
            path = f"/wire.asp?case=status&s={status.replace(' ', '+')}&flush={flush}"
            with connect(port) as s:
                s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\nGET /static.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                          .encode())
                first = read_answer(s)
                second = read_answer(s)
            headers = first[2]
            c.check(f"{status} (flush={flush}): no body, no Content-Length, no chunks; the next answer is intact",
                    first[0] == int(status[:3]) and "content-length" not in headers and
                    "transfer-encoding" not in headers and second[0] == 200 and second[3] == b"a static file\n",
                    (first[:3], second[:4]))
    a = c.request(port, "/wire.asp?case=status&s=200+OK")
    c.check("a page's 200 keeps its body", a.status == 200 and a.body.strip() == b"forged bodymore", a.body)


def test_answer_heads(c, port):
    for path in ["/wire.asp?case=header&n=70000", "/wire.asp?case=header&n=70000&flush=1",
                 "/wire.asp?case=cookie&q=" + "'" * 22000]:
        got, _ = c.raw(port, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode(), wait=T)
        c.check(f"an answer head past 64 KiB is a 500, and the host goes on: {path[:40]}",
                c.status_of(got) == 500 and len(got) < 60000 and c.request(port, "/static.txt").status == 200,
                got[:200])


def test_files(c, port, site):
    with open(site / "huge.mp4", "wb") as f:
        f.truncate(HUGE - 16)
        f.seek(HUGE - 16)
        f.write(b"the end of it.\r\n")
    with connect(port) as s:
        s.sendall(b"GET /huge.mp4 HTTP/1.1\r\nHost: x\r\n\r\nHEAD /huge.mp4 HTTP/1.1\r\nHost: x\r\n\r\n")
        got = read_answer(s)
        head = read_answer(s, head_only=True)
    c.check("a file of 17 MiB is served whole", got[0] == 200 and len(got[3]) == HUGE and
            got[3].endswith(b"the end of it.\r\n") and got[3][:4] == b"\0\0\0\0", (got[0], len(got[3])))
    c.check("HEAD of it: its length", head[0] == 200 and head[2].get("content-length") == [str(HUGE)], head[:3])


def test_stalled_readers(c, host, site):
    """40 clients ask for a file of 8 MiB and read nothing: the host holds a
    piece for each, ends them when the stall limit passes, and lets go."""
    with open(site / "big.mp4", "wb") as f:
        f.write(os.urandom(1024) * (BIG // 1024))
    port = host.port
    c.request(port, "/static.txt")
    before = rss_mib(host)
    clients = []
    for _ in range(40):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.settimeout(T)
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n")
        clients.append(s)
    time.sleep(1.5)
    during = rss_mib(host)
    served = c.request(port, "/static.txt").status == 200
    # Nothing is read until the host has dropped them all (it should take
    # the stall limit; a loaded machine is given more).
    deadline = time.monotonic() + c.READ_TIMEOUT + 15
    while time.monotonic() < deadline and host.log_text().count("dropped: its answer was not taken") < 40:
        time.sleep(0.25)
    try:
        ended = sum(1 for ok in concurrent.futures.ThreadPoolExecutor(40).map(
            lambda s: closed_by_host(s, 5), clients) if ok)
    finally:
        for s in clients:
            s.close()
    time.sleep(0.5)
    after = rss_mib(host)
    print(f"server: 40 stalled readers of 8 MiB: host memory {before} MiB before, {during} MiB while they stall, "
          f"{after} MiB after they are dropped", flush=True)
    c.check("40 clients that read nothing hold bounded memory", during - before < 48, (before, during))
    c.check("a normal client is served beside them", served)
    c.check("each stalled reader is dropped after the stall limit", ended == 40, ended)
    log = host.log_text()
    drops = re.findall(r"(\S+) dropped: its answer was not taken", log)
    c.check("each drop is logged with the client's address", len(drops) >= 40 and
            all(d.startswith("127.0.0.1:") for d in drops), drops[:3])
    c.check("their memory is given back", after - before < 24, (before, after))


def test_slow_clients(c, port, host):
    """A slowloris and a slow body beside a normal client, who is served."""
    results = {}

    def slow(name, data, step):
        with connect(port, timeout=1) as s:
            started = time.monotonic()
            try:
                for i in range(0, len(data)):
                    s.sendall(data[i:i + 1])
                    time.sleep(step)
                    if time.monotonic() - started > c.READ_TIMEOUT + 6:
                        break
            except OSError:
                pass
            results[name] = (closed_by_host(s, c.READ_TIMEOUT + 6), time.monotonic() - started)

    loris = b"GET /static.txt HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: a\r\n" * 200
    body = b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" \
           b"Content-Length: 2000\r\n\r\n"
    threads = [threading.Thread(target=slow, args=("slowloris", loris, 0.2)),
               threading.Thread(target=slow, args=("slow body", body + b"a" * 2000, 0.05))]
    for t in threads:
        t.start()
    time.sleep(0.5)
    normal = []
    for _ in range(6):
        started = time.monotonic()
        a = c.request(port, "/function.asp?m=getip")
        normal.append((a.status, round(time.monotonic() - started, 2)))
    for t in threads:
        t.join(timeout=30)
    c.check("a normal client is served quickly beside a slowloris and a slow body",
            all(st == 200 and secs < 2 for st, secs in normal), normal)
    for name in ["slowloris", "slow body"]:
        ok, secs = results.get(name, (False, None))
        c.check(f"the {name} is dropped by the request's time limit", ok and secs < c.READ_TIMEOUT + 4, (ok, secs))
    drops = re.findall(r"(\S+) dropped: no complete request", host.log_text())
    c.check("the drops name the client", drops and all(d.startswith("127.0.0.1:") for d in drops), drops)


def test_connections(c, host, limit):
    port = host.port
    idle = [connect(port) for _ in range(limit)]
    try:
        time.sleep(0.3)
        # Run after the stalled readers: their connections are gone, so each
        # of these is taken, none turned away.
        turned = 0
        for s in idle:
            s.setblocking(False)
            try:
                turned += 1 if s.recv(100) else 0
            except BlockingIOError:
                pass
        c.check("connections up to --max-connections are taken", turned == 0, turned)
        got, closed = c.raw(port, b"GET /static.txt HTTP/1.1\r\nHost: x\r\n\r\n", wait=T)
        c.check("past --max-connections: 503 and close", c.status_of(got) == 503 and closed, got[:120])
    finally:
        for s in idle:
            s.close()
    time.sleep(0.5)
    c.check("below the limit again: served", c.request(port, "/static.txt").status == 200)
    c.check("the limit is logged", "--max-connections" in host.log_text())


def test_idle_memory(c, host):
    """Idle connections hold no read buffer of their own."""
    port = host.port
    c.request(port, "/static.txt")
    before = rss_mib(host)
    idle = []
    try:
        for _ in range(600):
            idle.append(connect(port))
        time.sleep(1)
        during = rss_mib(host)
        served = c.request(port, "/static.txt").status == 200
    finally:
        for s in idle:
            s.close()
    print(f"server: 600 idle connections: host memory {before} MiB before, {during} MiB with them", flush=True)
    c.check("600 idle connections cost little memory", during - before < 20, (before, during))
    c.check("served beside 600 idle connections", served)


def test_queue_bytes(c, port):
    # The one worker is busy for a second; two posts of 60 KB wait behind it
    # where the queue holds 100,000 bytes.
    busy = threading.Thread(target=lambda: c.request(port, "/timeout.asp"))
    busy.start()
    time.sleep(0.3)
    body = b"name=" + b"a" * 60000
    post = b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" \
           b"Content-Length: %d\r\n\r\n" % len(body) + body
    started = time.monotonic()
    a = c.request(port, "/static.txt")
    c.check("a file is served at once while every worker is busy", a.status == 200 and
            time.monotonic() - started < 0.5, time.monotonic() - started)
    first = connect(port)
    try:
        first.sendall(post)
        time.sleep(0.3)
        got, closed = c.raw(port, post, wait=T)
        queued = read_answer(first)
    finally:
        first.close()
    busy.join(timeout=30)
    c.check("past --max-queue-bytes: 503", c.status_of(got) == 503 and closed, got[:120])
    c.check("the request queued before it is answered", queued[0] == 200, queued[:3])


def test_workers(c, port):
    a = c.request(port, "/deep.asp?n=4000")
    c.check("a VBScript recursion 4,000 deep runs on a worker's stack", a.status == 200 and
            a.stripped() == "depth=4000", (a.status, a.text()[:200]))
    started = time.monotonic()
    a = c.request(port, "/deep.asp?n=1000000")
    c.check("a recursion deeper than the stack: 500 at once", a.status == 500 and time.monotonic() - started < 5,
            (a.status, time.monotonic() - started))
    c.check("the dead worker is replaced", c.request(port, "/deep.asp?n=10").stripped() == "depth=10")


def test_given_up(c, host):
    """Two pages that never stop on a host that replaces none of their workers."""
    port = host.port
    out = {}

    def flushed():
        with connect(port, timeout=20) as s:
            s.sendall(b"GET /wire.asp?case=flushhang HTTP/1.1\r\nHost: x\r\n\r\n")
            s.settimeout(20)
            out["flushed"] = read_answer(s)

    t = threading.Thread(target=flushed)
    t.start()
    time.sleep(0.2)
    hung = c.request(port, "/hang.asp")
    t.join(timeout=30)
    status, _, headers, body, complete = out.get("flushed", (None, None, {}, b"", True))
    c.check("a page given up after Response.Flush: its answer is cut, not ended", status == 200 and
            body.strip() == b"the first part" and not complete, (status, body, complete))
    c.check("a page given up before its answer: 500", hung.status == 500, hung.status)
    started = time.monotonic()
    a = c.request(port, "/function.asp?m=getip")
    c.check("past --max-abandoned: pages get 503 at once", a.status == 503 and time.monotonic() - started < 3,
            (a.status, time.monotonic() - started))
    c.check("files are still served without a worker", c.request(port, "/static.txt").status == 200)
    c.check("the log says why", "more than --max-abandoned 0: not replaced" in host.log_text(), host.log_text()[-800:])


def run(c):
    """All of it, with c the client module."""
    site = c.SITE
    host = c.Host("limits", threads=1, extra=["--max-queue-bytes", "100000", "--max-connections", "45"])
    try:
        for test in (test_framing, test_request_limits, test_versions, test_no_body, test_answer_heads):
            c.tally.run_to_end(test.__name__, test, c, host.port)
        for test in (lambda: test_files(c, host.port, site), lambda: test_stalled_readers(c, host, site),
                     lambda: test_slow_clients(c, host.port, host), lambda: test_connections(c, host, 45),
                     lambda: test_queue_bytes(c, host.port), lambda: test_workers(c, host.port)):
            c.tally.run_to_end("an http_limits test", test)
    finally:
        status = host.stop()
    c.check("the limits host stops cleanly and never ended before", status == 0 and "vexlo-serve: stopped" in
            host.log_text(), (status, host.log_text()[-1500:]))

    with c.Host("idle", threads=1, extra=["--read-timeout", "20"]) as host:
        c.tally.run_to_end("test_idle_memory", test_idle_memory, c, host)
    with c.Host("abandoned", threads=2, extra=["--max-abandoned", "0"]) as host:
        c.tally.run_to_end("test_given_up", test_given_up, c, host)
