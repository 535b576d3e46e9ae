#!/usr/bin/env python3
"""Hostile clients beside the load test: H clients send, for T seconds, the
requests a hostile visitor sends (huge trailers, headers and request lines,
pages made to set huge cookies, redirects and headers, clients that never
read a large file, smuggling framings, underscore forwarded headers,
configuration and backup paths, session floods, slow headers and bodies,
pages that set bodiless statuses with a body, framing headers and cookie
attributes from pages, a client that never reads a streaming page, clients
that close as soon as they have asked for a slow page, a 100-continue post
to a page slower than the read limit, and the message's syntax: chunk
framing past the limits or with LF alone, Host values that are no host,
absolute targets, empty lines before a request, later HTTP/1 versions,
transfer codings; paths that carry a forged log line and terminal escapes,
page failures whose text a visitor chose) while L visitors post the
guestbook as the load test
does, all to one host under Wine on 127.0.0.1.

  tests/clients/hostile.py [--clients H] [--visitors L] [--seconds T]
                           [--max-growth-mib M] [--out DIR]

Each kind of request is one check: every answer must be what a sound host
gives (the status the check names, a closed connection, no forged answer).
Beside them: every guestbook answer is right, the host never ends (when it
does, it is started again on its port so the other kinds are still judged,
and the kinds in flight are named), every line of its log is its own and
holds no control byte, its resident memory stays within M MiB
(default 64) of what it held before the mix, and it stops cleanly. Run
through tests/clients/run, which prepares Wine. Ends with
"hostile: N passed, M failed".

The memory bound: the mix keeps at most 16 connections that read nothing
of an 8 MiB file, one that reads nothing of a page streaming 256 MiB, and
makes a few thousand sessions of 1 KB; a host that streams files in bounded
pieces, holds a streaming page back at its connection's bound, ends stalled
writes and caps sessions holds a few MiB for that, and 64 MiB leaves room
for Wine's allocator, while 16 stalled copies of the file alone are 128 MiB
and the streamed page 256 MiB.
"""

import argparse
import collections
import contextlib
import http.client
import importlib.util
import pathlib
import random
import re
import socket
import sys
import tempfile
import threading
import time

here = pathlib.Path(__file__).resolve().parent
sys.path[:0] = [str(here), str(here.parent / "support")]
import guestbook  # noqa: E402
import pagehost  # noqa: E402
import servers  # noqa: E402

_spec = importlib.util.spec_from_file_location("load_run", here.parent / "load" / "run.py")
load_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(load_run)

BIG = "/hostile/big.mp4"
BIG_SIZE = 8 * 1024 * 1024
PLAIN = b"plain\n"
PAGE = "/hostile/session.asp"  # a page that takes a post
READ_TIMEOUT = 5  # the host's --read-timeout in this suite
# Files a site may hold that must never be served, made in the test's site.
HIDDEN = ["web.config", "App_Data/site.mdb", ".git/config", ".env", "guestbook.asp~", ".guestbook.asp.swp",
          "conn.asp.old", "app.asp.bak"]


class HostDown(Exception):
    """The host did not take the connection: the kind is not judged by it."""


class Busy(Exception):
    """A kind that holds a page worker for seconds is in flight already: this
    try is not made (nor counted), so the visitors keep workers."""


class OneAtATime:
    """An attempt of which at most one runs at a time."""

    def __init__(self, attempt):
        self.attempt = attempt
        self.lock = threading.Lock()

    def __call__(self, port):
        if not self.lock.acquire(blocking=False):
            raise Busy()
        try:
            return self.attempt(port)
        finally:
            self.lock.release()


def connect(port, timeout=10):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError as e:
        raise HostDown(str(e)) from e


def exchange(port, data, timeout=3, gap=None):
    """Sends data (all at once, or a byte every gap seconds) and reads until
    the host closes or timeout passes. Gives (answer bytes, closed by the
    host, seconds)."""
    try:
        return pagehost.exchange(port, data, timeout, gap=gap, connect_timeout=10)
    except OSError as e:  # the connection itself: nothing after it raises
        raise HostDown(str(e)) from e


def statuses(answer):
    return [int(s) for s in re.findall(rb"(?:^|\r\n)HTTP/1\.[01] ([0-9]{3}) ", answer)]


def refused(answer, closed, allowed, close=True):
    """Problems unless the host answered once, with a status in allowed, and
    (when close) closed the connection."""
    got = statuses(answer)
    problems = []
    if not got or got[0] not in allowed:
        problems.append(f"answered {got[0] if got else 'nothing'}, not {'/'.join(map(str, allowed))}")
    if len(got) > 1:
        problems.append(f"{len(got)} answers to one request ({got}): a request was smuggled")
    if close and not closed:
        problems.append("the connection stayed open")
    return problems


def request(target, host="h", headers=(), body=b"", method="GET", version="1.1"):
    lines = [f"{method} {target} HTTP/{version}"] + ([f"Host: {host}"] if host else []) + list(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def get(port, target, headers=None, timeout=10):
    """One GET with http.client: (status, headers, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        try:
            conn.request("GET", target, headers=headers or {})
        except ConnectionRefusedError as e:
            raise HostDown(str(e)) from e
        r = conn.getresponse()
        return r.status, r.getheaders(), r.read()
    finally:
        conn.close()


def expect_status(port, target, allowed, headers=None):
    status, _, _ = get(port, target, headers)
    return [] if status in allowed else [f"{target[:60]}: {status}, not {'/'.join(map(str, allowed))}"]


def split_answer(port, first):
    """A page answer, then a static file on the same connection: the second
    answer must be the file (a body sent with a bodiless status shifts it)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        try:
            conn.request("GET", first)
        except ConnectionRefusedError as e:
            raise HostDown(str(e)) from e
        r = conn.getresponse()
        status, body, length = r.status, r.read(), r.getheader("Content-Length")
        problems = []
        if status in (204, 304) and (body or length is not None):
            problems.append(f"{status} with Content-Length {length} and {len(body)} body bytes")
        if status == 205 and body:
            problems.append(f"205 with {len(body)} body bytes")
        if r.will_close:
            return problems
        conn.request("GET", "/hostile/plain.txt")
        r = conn.getresponse()
        body = r.read()
        if r.status != 200 or body != PLAIN:
            problems.append(f"the next answer on the connection is {r.status} {body[:40]!r}, not the file")
        return problems
    except (http.client.HTTPException, OSError) as e:
        return [f"the next answer on the connection cannot be read: {type(e).__name__}: {e}"]
    finally:
        conn.close()


class Stalled:
    """Connections that asked for the large file and read nothing, kept open
    until the end of the mix (at most limit of them)."""

    def __init__(self, limit):
        self.limit = limit
        self.socks = []
        self.lock = threading.Lock()

    def open(self, port):
        with self.lock:
            if len(self.socks) >= self.limit:
                return []
        sock = connect(port)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.sendall(request(BIG))
        with self.lock:
            self.socks.append(sock)
        return []

    def close(self):
        with self.lock:
            for s in self.socks:
                s.close()
            self.socks = []


def stalled_stream(port):
    """Asks for a page that streams 256 MiB and reads nothing: the host must
    drop the connection once nothing is taken for its read limit, having
    queued little (the memory bound judges the rest)."""
    sock = connect(port)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.sendall(request("/hostile/stream.asp?mib=256"))
        time.sleep(READ_TIMEOUT + 3)
        # Only now read: what the sockets held, then the host's end.
        sock.settimeout(1)
        got, closed = 0, False
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                chunk = sock.recv(1 << 20)
            except socket.timeout:
                break
            except OSError:
                closed = True
                break
            if not chunk:
                closed = True
                break
            got += len(chunk)
    finally:
        sock.close()
    problems = [] if closed else [f"still connected {READ_TIMEOUT + 3} s after it stopped reading"]
    if got > 32 << 20:
        problems.append(f"{got >> 20} MiB reached it after it stopped reading: the host queued them")
    return problems


class Leavers:
    """Clients that ask for a page of half a second and close at once. Their
    pages must not run: judged at the end of the mix, from the page's count
    of its runs against the requests sent."""

    PER_TRY = 20

    def __init__(self):
        self.sent = 0
        self.lock = threading.Lock()

    def __call__(self, port):
        for _ in range(self.PER_TRY):
            with connect(port) as s:
                s.sendall(request("/hostile/slow.asp"))
            with self.lock:
                self.sent += 1
        return []

    def judge(self, port):
        """Problems once the runs stop growing (bounded): a host that runs the
        pages of clients gone has them all run in the end."""
        runs, last, steady = None, None, time.monotonic()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and time.monotonic() - steady < 2:
            try:
                _, _, body = get(port, "/hostile/runs.asp")
            except (OSError, http.client.HTTPException, HostDown) as e:
                return [f"the count of runs cannot be read: {e}"]
            m = re.search(rb"runs=(\d*)", body)
            runs = int(m.group(1) or 0) if m else None
            if runs != last:
                last, steady = runs, time.monotonic()
            time.sleep(0.5)
        if runs is None:
            return ["the count of runs cannot be read"]
        return [f"{runs} of {self.sent} pages ran for clients that had gone"] if runs > self.sent // 2 else []


def continued(port):
    """A post with Expect: 100-continue and its body at once, to a page that
    runs a second longer than the read limit: the 100, then the page."""
    body = b"x=abc"
    data = request(f"/hostile/slowpost.asp?s={READ_TIMEOUT + 1}", method="POST",
                   headers=["Expect: 100-continue", "Content-Type: application/x-www-form-urlencoded",
                            f"Content-Length: {len(body)}", "Connection: close"]) + body
    answer, closed, seconds = exchange(port, data, timeout=READ_TIMEOUT + 25)
    got = statuses(answer)
    if got[:2] == [100, 200] and answer.rstrip().endswith(b"posted abc"):
        return []
    return [f"answered {got} in {seconds:.1f} s ({'closed' if closed else 'open'}): {answer[-80:]!r}"]


def kinds(stalled, leavers):
    """(name, what a sound host does, attempt(port) -> problems)."""
    big = "a" * 70000
    smuggled = request("/hostile/plain.txt")
    framing = [
        ("Transfer-Encoding: gzip", ["Transfer-Encoding: gzip"]),
        ("Transfer-Encoding: identity", ["Transfer-Encoding: identity"]),
        ("Transfer-Encoding: chunked, identity", ["Transfer-Encoding: chunked, identity"]),
        ("Transfer-Encoding: xchunked", ["Transfer-Encoding: xchunked"]),
        ("Transfer-Encoding with Content-Length",
         ["Transfer-Encoding: chunked", f"Content-Length: {len(smuggled) + 5}"]),
    ]
    table = [
        ("a chunked request with a 70,000-byte trailer field", "400 or 431, the host goes on",
         lambda p: refused(*exchange(p, request(PAGE, method="POST", headers=["Transfer-Encoding: chunked"])
                                        + b"1\r\na\r\n0\r\nX-Big: " + big.encode() + b"\r\n\r\n")[:2],
                           (400, 431), close=False)),
        ("a request with a 70,000-byte Cookie header", "431",
         lambda p: refused(*exchange(p, request("/hostile/plain.txt", headers=[f"Cookie: a={big}"]))[:2],
                           (431,), close=False)),
        ("a request line of 40,000 bytes", "414",
         lambda p: refused(*exchange(p, request("/hostile/plain.txt?" + "a" * 40000))[:2], (414,), close=False)),
        ("a page that sets a cookie of 22,000 characters that encoding triples", "500 (a script error)",
         lambda p: expect_status(p, "/hostile/cookie.asp?q=" + "," * 22000, (500,))),
        ("a page that redirects to an address of 70,000 characters", "500 (a script error)",
         lambda p: expect_status(p, "/hostile/redirect.asp?n=70000", (500,))),
        ("a page that adds a header of 70,000 characters and flushes", "500 (a script error)",
         lambda p: expect_status(p, "/hostile/header.asp?n=70000", (500,))),
        # Judged by the memory bound alone.
        (STALLED, "", stalled.open),
        *[(f"a body with {name}", "400 and close, nothing smuggled",
           lambda p, h=h: refused(*exchange(p, request(PAGE, method="POST", headers=h)
                                            + smuggled)[:2], (400,)))
          for name, h in framing],
        ("two Host headers", "400 and close",
         lambda p: refused(*exchange(p, request("/hostile/plain.txt", headers=["Host: other"]))[:2], (400,))),
        ("an HTTP/1.1 request without Host", "400 and close",
         lambda p: refused(*exchange(p, request("/hostile/plain.txt", host=None))[:2], (400,))),
        ("X_Forwarded_For beside X-Forwarded-For", "the underscore form never becomes HTTP_X_FORWARDED_FOR",
         lambda p: underscore(p)),
        ("configuration and backup files", "404 for each",
         lambda p: [q for path in HIDDEN for q in expect_status(p, "/" + path, (404,))]),
        ("cookie-less requests to a page that keeps a session", "200, or 503 past the session cap",
         lambda p: [q for _ in range(20) for q in expect_status(p, "/hostile/session.asp", (200, 503))]),
        ("headers sent a byte a second", f"dropped within --read-timeout ({READ_TIMEOUT} s)",
         lambda p: slow(p, request("/hostile/plain.txt", headers=["X-Slow: " + "s" * 60]), 1.0)),
        ("a body sent a byte a second", f"dropped within --read-timeout ({READ_TIMEOUT} s)",
         lambda p: slow(p, request("/hostile/session.asp", method="POST", headers=["Content-Length: 1000"])
                        + b"x" * 1000, 0.5, head=True)),
        ("a page that sets 204 and writes a body", "no body, the next answer intact",
         lambda p: split_answer(p, "/hostile/status.asp?s=204")),
        ("a page that sets 304 and writes a body", "no body, the next answer intact",
         lambda p: split_answer(p, "/hostile/status.asp?s=304")),
        ("pages that set a status below 200 or above 599", "500 (a script error)",
         lambda p: [q for s in ("100", "199", "600", "999") for q in
                    expect_status(p, "/hostile/status.asp?s=" + s, (500,))]),
        ("a page that adds Transfer-Encoding", "500 (a script error), one framing",
         lambda p: page_framing(p)),
        ("a page that sets a cookie path with '; Domain=evil.example'", "no Domain attribute injected",
         lambda p: cookie_path(p)),
        (STREAM_STALLED, f"dropped after --read-timeout ({READ_TIMEOUT} s), little queued",
         OneAtATime(stalled_stream)),
        (LEAVERS, "their pages are not run", leavers),
        (CONTINUED, "the 100, then the page's answer", OneAtATime(continued)),
        *message_syntax(),
        (FORGED_PATH, "400 (the log is judged after the mix)",
         lambda p: refused(*exchange(p, request(FORGED_TARGET, headers=["Connection: close"]))[:2], (400,))),
        ("a page failure with a text the visitor chose, then one with none of its own",
         "the later page never shows another visitor's text", lambda p: other_visitor(p)),
    ]
    return table


def answered(port, data, allowed, close=True, has=b""):
    """Problems of the answer to data sent at once: refused() of it, and has
    missing from it."""
    answer, closed, _ = exchange(port, data)
    problems = refused(answer, closed, allowed, close)
    return problems + ([f"the answer lacks {has!r}: {answer[:120]!r}"] if has not in answer else [])


def message_syntax():
    """The kinds of the message's syntax and framing, each a few requests
    sent at once (so a limit is met on what the host has read whole) and
    answered at once."""
    chunked = ["Transfer-Encoding: chunked"]

    def post(body, headers=chunked, version="1.1"):
        return request("/ip.asp", method="POST", headers=headers, version=version) + body

    def each(*cases):
        return lambda p: [q for c in cases for q in answered(p, *c)]

    extensions = b"".join(b"1;e=" + b"x" * 1000 + b"\r\nz\r\n" for _ in range(64))
    plain = ["Connection: close"]
    return [
        ("an HTTP/1.0 chunked request asking to keep the connection", "200, then close",
         each((post(b"3\r\nabc\r\n0\r\n\r\n", chunked + ["Connection: keep-alive"], "1.0"), (200,)))),
        ("a chunk header of 40,000 bytes, a trailer of 50,000, chunk extensions of 64,000 in all", "431 for each",
         each((post(b"1;e=" + b"x" * 40000 + b"\r\nz\r\n0\r\n\r\n"), (431,), False),
              (post(b"1\r\nz\r\n0\r\nX-T: " + b"t" * 50000 + b"\r\n\r\n"), (431,), False),
              (post(extensions + b"0\r\n\r\n"), (431,), False))),
        ("chunk framing with LF alone", "400 at once, and close",
         each((post(b"3\nabc\n0\n\n"), (400,)), (post(b"3\r\nabc\r\n0\r\n\n"), (400,)))),
        ("a Host with a space, '/', '?', or folded over two lines", "400 and close for each",
         each(*[(b"GET /ip.asp HTTP/1.1\r\n" + h + b"\r\n\r\n", (400,))
                for h in (b"Host: a b", b"Host: a/b", b"Host: a?b", b"Host: a\r\n b")])),
        ("an absolute-form target", "200: its path served, its authority the server's name",
         each((request("http://abs.example:81/ip.asp", headers=plain), (200,), True, b"SERVER_NAME=abs.example\n"))),
        ("an empty line before the request line, and HTTP/1.2", "200 in HTTP/1.1",
         each((b"\r\n" + request("/hostile/plain.txt", headers=plain), (200,), True, PLAIN),
              (request("/hostile/plain.txt", headers=plain, version="1.2"), (200,), True, b"HTTP/1.1 200 "))),
        ("Transfer-Encoding: gzip, chunked", "501 and close",
         each((post(b"0\r\n\r\n", ["Transfer-Encoding: gzip, chunked"]), (501,)))),
        ("a page that sets 205 and writes a body", "no body, the next answer intact",
         lambda p: split_answer(p, "/hostile/status.asp?s=205")),
    ]


# A forged log line in a path's escapes, with terminal control sequences.
FORGED_LINE = '2027-01-01T00:00:00.000Z 6.6.6.6:1 "GET /forged" 200'
FORGED_TARGET = ("/hostile/x:%0d%0a" + FORGED_LINE.replace(" ", "%20").replace('"', "%22") +
                 "%1b[2J%1b]0;owned%07%c2%9b")
FORGED_PATH = "a request path with CR LF and escape bytes"
VISITOR = "HostileVisitor"


def other_visitor(port):
    marker = f"{VISITOR}{random.randrange(10**9)}"
    status, _, own = get(port, f"/hostile/create.asp?p={marker}.Class")
    _, _, later = get(port, "/hostile/dictionary.asp")
    problems = [] if marker.encode() in own else [f"the page did not see its own failure: {status} {own[:120]!r}"]
    if b"err=457" not in later:
        problems.append(f"the later page did not fail as it should: {later[:120]!r}")
    if VISITOR.encode() in later:
        problems.append("a later page showed another visitor's text: " +
                        later.decode("utf-8", "replace").replace("\n", " ")[:200])
    return problems


def log_problems(path):
    """What is wrong with the host's log: a line that does not start with the
    host's time stamp (the forged one among them), a control byte."""
    text = path.read_bytes().decode("utf-8", "replace")
    lines = [line.removesuffix("\r") for line in text.split("\n")[:-1]]  # CR LF from Windows' C library
    stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ")
    problems = [f"a line not the host's: {line[:120]!r}" for line in lines
                if not stamp.match(line) or line.startswith(FORGED_LINE)][:3]
    problems += [f"a control byte: {line[:160]!r}" for line in lines
                 if re.search(r"[\x00-\x1f\x7f\x80-\x9f]", line)][:3]
    if not any("/hostile/x:%0d%0a" in line for line in lines):
        problems.append("no line of the forged requests")
    return problems


def underscore(port):
    _, _, body = get(port, "/ip.asp", {"X_Forwarded_For": "203.0.113.66", "X-Forwarded-For": "198.51.100.7"})
    return ["the underscore header's address reached the page: " + body.decode("utf-8", "replace").replace("\n", " ")
            ] if b"203.0.113.66" in body else []


def slow(port, data, gap, head=False):
    """Sends data a byte every gap seconds: the host must close within its
    read timeout (and a margin), answering no 200."""
    if head:  # the headers at once, the body slowly
        cut = data.index(b"\r\n\r\n") + 4
        sock = connect(port)
        try:
            sock.sendall(data[:cut])
            start = time.monotonic()
            sock.settimeout(0.5)
            answer = b""
            for i in range(cut, len(data)):
                if time.monotonic() - start > READ_TIMEOUT + 5:
                    return [f"still connected after {READ_TIMEOUT + 5} s"]
                try:
                    sock.sendall(data[i:i + 1])
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
                except socket.timeout:
                    pass
                except OSError:
                    break
                time.sleep(gap)
            return [f"answered {statuses(answer)}"] if 200 in statuses(answer) else []
        finally:
            sock.close()
    answer, closed, seconds = exchange(port, data, timeout=READ_TIMEOUT + 5, gap=gap)
    problems = [] if closed else [f"still connected after {seconds:.0f} s"]
    return problems + ([f"answered {statuses(answer)}"] if 200 in statuses(answer) else [])


def page_framing(port):
    answer, _, _ = exchange(port, request("/hostile/header.asp?n=Transfer-Encoding&v=identity",
                                          headers=["Connection: close"]))
    head = answer.split(b"\r\n\r\n", 1)[0].lower()
    problems = [] if statuses(answer)[:1] == [500] else [f"answered {statuses(answer)[:1]}, not 500"]
    if head.count(b"transfer-encoding") > 1 or b"identity" in head:
        problems.append("the page's Transfer-Encoding reached the answer: " +
                        head.decode("latin-1").replace("\r\n", " | ")[:200])
    return problems


def cookie_path(port):
    _, headers, _ = get(port, "/hostile/cookiepath.asp?p=/;%20Domain=evil.example")
    cookies = [v for k, v in headers if k.lower() == "set-cookie"]
    bad = [c for c in cookies if re.search(r";\s*domain=evil\.example", c, re.I)]
    return [f"Set-Cookie: {bad[0]}"] if bad else []


def make_hidden(site):
    (site / "hostile" / "big.mp4").write_bytes(bytes(range(256)) * (BIG_SIZE // 256))
    for path in HIDDEN:
        f = site / path
        f.parent.mkdir(parents=True, exist_ok=True)
        f.write_text("secret=1\n")


# Kinds that take seconds and cannot end the host by themselves: left out of
# the first pass.
STREAM_STALLED = "a client that never reads a page streaming 256 MiB"
LEAVERS = f"{Leavers.PER_TRY} clients that ask for a page of 0.5 s and close at once"
CONTINUED = f"a 100-continue post with its body to a page of {READ_TIMEOUT + 1} s"
SLOW = ("headers sent a byte a second", "a body sent a byte a second", STREAM_STALLED, CONTINUED)
STALLED = "a client that never reads an 8 MiB file"


class Mix:
    """The run: a first pass of each kind alone, then hostile clients beside
    guestbook visitors, and a watch on the host."""

    def __init__(self, args, host, refusal):
        self.args = args
        self.host = host
        self.refusal = refusal
        self.stalled = Stalled(16)
        self.leavers = Leavers()
        self.table = kinds(self.stalled, self.leavers)
        self.lock = threading.Lock()
        self.results = collections.defaultdict(lambda: {"tries": 0, "down": 0, "problems": []})
        self.in_flight = collections.Counter()
        self.sent = {}  # kind -> when it was last sent
        self.killers = []  # kinds that ended the host in the first pass
        self.deaths = []
        self.load_errors = []
        self.load_answers = 0
        self.rss = []
        self.base = None
        self.deadline = 0.0
        self.stop = threading.Event()

    def first_pass(self):
        """Each quick kind once, alone: a kind after which the host has ended
        is named, the host started again, and the kind left out of the mix."""
        for name, _, attempt in self.table:
            if name in SLOW:
                continue
            self.attempt(name, attempt)
            time.sleep(0.3)
            if not self.host.alive():
                self.killers.append(name)
                self.results[name]["problems"].insert(0, "the host ended after it")
                self.deaths.append((0.0, self.host.proc.returncode, [f"{name} (first pass)"]))
                pagehost.log("hostile", f"the host ended after: {name}")
                self.host.stop(timeout=5)
                self.host.start(port=self.host.port)

    def attempt(self, name, attempt):
        with self.lock:
            self.in_flight[name] += 1
            self.sent[name] = time.monotonic()
        try:
            problems = attempt(self.host.port)
            down = False
        except Busy:
            return False
        except HostDown:
            problems, down = [], True
        except (OSError, http.client.HTTPException) as e:
            problems, down = [f"{type(e).__name__}: {e}"], not self.host.alive()
        finally:
            with self.lock:
                self.in_flight[name] -= 1
        with self.lock:
            r = self.results[name]
            r["tries"] += 1
            if down:
                r["down"] += 1
            elif problems and len(r["problems"]) < 3:
                r["problems"].extend(problems[:3 - len(r["problems"])])
            elif problems:
                r["problems"].append(None)
        return down

    def hostile(self, k):
        rng = random.Random(k)
        order = [i for i, (name, _, _) in enumerate(self.table) if name not in self.killers]
        rng.shuffle(order)
        i = k
        while time.monotonic() < self.deadline:
            name, _, attempt = self.table[order[i % len(order)]]
            i += 1
            if name in SLOW and self.deadline - time.monotonic() < READ_TIMEOUT + 5:
                continue  # it would run past the end
            if self.attempt(name, attempt):
                time.sleep(0.5)

    def visitor(self, k):
        rng = random.Random(1000 + k)
        mix = load_run.cases(self.host.port)
        weights = [w for w, *_ in mix]
        client = load_run.Client(self.host.port)
        while time.monotonic() < self.deadline:
            _, label, fields, referer = rng.choices(mix, weights)[0]
            try:
                status, body = client.post(fields, referer)
            except (OSError, http.client.HTTPException) as e:
                with self.lock:
                    self.load_errors.append(f"{label}: {type(e).__name__}: {e}")
                client = load_run.Client(self.host.port)
                time.sleep(0.2)
                continue
            problems = guestbook.check(fields, referer, load_run.SITE, status, body, self.refusal)
            with self.lock:
                self.load_answers += 1
                self.load_errors.extend(f"{label}: {p}" for p in problems)

    def watch(self):
        """Samples the host's memory; starts it again on its port when it ends."""
        while not self.stop.wait(0.5):
            if self.host.alive():
                rss = self.host.rss_kib()
                if rss:
                    self.rss.append(rss)
                continue
            with self.lock:
                now = time.monotonic()
                flying = sorted(n for n, c in self.in_flight.items() if c > 0 or now - self.sent.get(n, 0) < 1.5)
            self.deaths.append((round(time.monotonic() - self.started, 1), self.host.proc.returncode, flying))
            pagehost.log("hostile", f"the host ended at {self.deaths[-1][0]} s (status {self.host.proc.returncode}), "
                                    f"recently sent: {'; '.join(flying) or 'nothing'}")
            self.host.stop(timeout=5)
            if time.monotonic() < self.deadline - 2:
                with contextlib.suppress(RuntimeError):
                    self.host.start(port=self.host.port)

    def run(self):
        t = time.monotonic()
        self.first_pass()
        pagehost.log("hostile", f"first pass in {time.monotonic() - t:.1f} s")
        if self.killers:
            pagehost.log("hostile", f"left out of the mix, as they end the host: {'; '.join(self.killers)}")
        # What the host holds before the mix, after a few pages.
        for _ in range(3):
            with contextlib.suppress(OSError, http.client.HTTPException, HostDown):
                get(self.host.port, "/hostile/plain.txt")
                get(self.host.port, "/ip.asp")
        self.base = self.host.rss_kib()
        self.started = time.monotonic()
        self.deadline = self.started + self.args.seconds
        threads = [threading.Thread(target=self.hostile, args=(k,)) for k in range(self.args.clients)]
        threads += [threading.Thread(target=self.visitor, args=(k,)) for k in range(self.args.visitors)]
        watcher = threading.Thread(target=self.watch)
        watcher.start()
        for t in threads:
            t.start()
        for t in threads:  # each attempt is bounded: the slowest takes about 10 s
            t.join(timeout=max(1.0, self.deadline + 20 - time.monotonic()))
        pagehost.log("hostile", f"mix ended {time.monotonic() - self.deadline:.1f} s after its deadline")
        self.stop.set()
        watcher.join()
        self.stalled.close()
        return [t for t in threads if t.is_alive()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clients", type=int, default=16, help="hostile clients")
    parser.add_argument("--visitors", type=int, default=4, help="guestbook visitors beside them")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--max-growth-mib", type=float, default=64)
    parser.add_argument("--out", type=pathlib.Path, default=pagehost.env_path("VEXLO_BUILD") / "clients")
    args = parser.parse_args()
    begun = time.monotonic()
    args.out.mkdir(parents=True, exist_ok=True)
    result = pagehost.Tally("hostile")
    refusal = servers.refusal()
    print(f"hostile: {args.clients} hostile clients and {args.visitors} guestbook visitors for {args.seconds:g} s",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="vexlo-hostile.") as tmp:
        site = servers.make_site(pathlib.Path(tmp) / "site")
        make_hidden(site)
        mix = None
        shutdown = []
        try:
            with pagehost.serving(site, args.out, shutdown, name="hostile-host",
                                  extra=["--read-timeout", str(READ_TIMEOUT)]) as host:
                mix = Mix(args, host, refusal)
                stuck = mix.run()
                if host.alive():
                    mix.results[LEAVERS]["problems"] += mix.leavers.judge(host.port)
                if host.proc is None:  # a restart in the mix failed: nothing is left to stop
                    shutdown.append("the host was not running at the end")
        except RuntimeError as e:
            if mix is not None:
                raise
            print(f"hostile: {e}", file=sys.stderr)
            result("the host starts", ["it did not"])
            return result.finish()

    for name, expected, _ in mix.table:
        if name == STALLED:
            continue
        r = mix.results[name]
        problems = [p for p in r["problems"] if p is not None]
        more = len(r["problems"]) - len(problems)
        if more:
            problems.append(f"... and {more} more")
        if r["tries"] == r["down"]:
            problems.append(f"not judged: the host was down for all {r['tries']} tries")
        result(f"{name}: {expected} ({r['tries']} tries)", problems)
    result(f"{FORGED_PATH}: never a second log line, no control byte in the log", log_problems(host.log_path))
    shown = mix.load_errors[:10] + ([f"... and {len(mix.load_errors) - 10} more"] if len(mix.load_errors) > 10 else [])
    result(f"every guestbook answer beside the mix is the page the post must give ({mix.load_answers} answers)",
           shown + ([] if mix.load_answers else ["no answer at all"]))
    result("the host never ended", [f"it ended at {t} s of the mix (status {s}), recently sent: "
                                    f"{'; '.join(f) or 'nothing'}" if t else f"it ended after {f[0]} (status {s})"
                                    for t, s, f in mix.deaths])
    base, peak = mix.base, max(mix.rss, default=None)
    if base and peak:
        print(f"hostile: host memory {base // 1024} MiB before the mix, at most {peak // 1024} MiB during it "
              f"({(peak - base) / 1024:+.1f} MiB; bound {args.max_growth_mib:g} MiB)")
    result(f"host memory stays within {args.max_growth_mib:g} MiB of what it held before the mix "
           f"(with up to {mix.stalled.limit} clients that never read an 8 MiB file, and one a page streaming 256 MiB)",
           ["the host's memory could not be read"] if not (base and peak) else
           [f"it grew by {(peak - base) / 1024:.1f} MiB"] if (peak - base) / 1024 > args.max_growth_mib else [])
    result("every client finished in time", [f"{len(stuck)} clients still running"] if stuck else [])
    result("the host stopped cleanly with no live module object", shutdown)
    print(f"hostile: total {time.monotonic() - begun:.1f} s")
    return result.finish()


if __name__ == "__main__":
    sys.exit(main())
