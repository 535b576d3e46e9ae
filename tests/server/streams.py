"""What a page's output costs the page host when its client does not take it:
a page streaming to a client that reads nothing, a page buffering past
--max-buffer, clients that leave before or while their pages run, and a
100-continue request to a page slower than the read limit, and a stop
while sends to clients that read nothing are pending.

Run from client.py's full(): run(client) starts a host of its own on
127.0.0.1, writes its pages into the served copy of the site (client.SITE)
and counts through client.check. Every connection has a time limit and their
number is fixed.
"""

import socket
import threading
import time

T = 10  # the time limit of one answer, in seconds
STREAMED_MIB = 256  # what the streaming page would write to a client that reads nothing

PAGES = {
    # Writes 64 KiB at a time with the buffer off, noting how far it got.
    "stream.asp": """<%@ Language="VBScript" %>
<%
Dim piece, i
Response.Buffer = False
piece = String(65536, "s")
For i = 1 To CLng(Request.QueryString("mib")) * 16
  Application("stream.written") = i
  Response.Write piece
Next
Application("stream.written") = "all"
%>
""",
    # Buffers 64 KiB at a time, up to 8 MiB, and says where the bound stopped it.
    "buffer.asp": """<%@ Language="VBScript" %>
<%
Dim piece, i, number, description
On Error Resume Next
Response.Clear
piece = String(65536, "b")
For i = 1 To 128
  Response.Write piece
  If Err.Number <> 0 Then Exit For
Next
number = Err.Number
description = Err.Description
Response.Clear
Response.Write "blocks=" & (i - 1) & vbLf & "err=" & Hex(number) & vbLf & "desc=" & description & vbLf
%>
""",
    "slow.asp": """<%@ Language="VBScript" %>
<%
Dim t
Application.Lock
Application("slow.runs") = Application("slow.runs") + 1
Application.Unlock
t = Timer
Do While Timer - t < 0.5 And Timer >= t
Loop
%>
""",
    "connected.asp": """<%@ Language="VBScript" %>
<%
Dim t
t = Timer
Do While Response.IsClientConnected And Timer - t < 5 And Timer >= t
Loop
Application("connected.for") = Round(Timer - t, 1)
%>
""",
    "slowpost.asp": """<%@ Language="VBScript" %>
<%
Dim t
t = Timer
Do While Timer - t < CDbl(Request.QueryString("s")) And Timer >= t
Loop
Response.Write "posted " & Request.Form("x")
%>
""",
    "value.asp": """<%@ Language="VBScript" %>
<% Response.Write Application(Request.QueryString("k")) %>
""",
}


def value(c, port, key):
    return c.request(port, "/streams/value.asp?k=" + key).stripped()


def wait_until(done, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not done():
        time.sleep(0.2)
    return done()


def test_stalled_stream(c, host):
    """A page streams 256 MiB to a client that reads nothing: it is held back
    at the connection's bound, ends once the client is dropped, and leaves
    the host as it was."""
    port = host.port
    c.request(port, "/static.txt")
    before = (host.rss_kib() or 0) // 1024
    peak = before
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(T)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET /streams/stream.asp?mib={STREAMED_MIB} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        cut = "(cut: not taken for"

        def dropped():
            nonlocal peak
            peak = max(peak, (host.rss_kib() or 0) // 1024)
            return cut in host.log_text()

        ended = wait_until(dropped, c.READ_TIMEOUT + T)
    finally:
        s.close()
    written = value(c, port, "stream.written")
    started = time.monotonic()
    served = c.request(port, "/function.asp?m=getip").stripped() == "127.0.0.1"
    waited = time.monotonic() - started
    after = (host.rss_kib() or 0) // 1024
    print(f"server: a page streaming {STREAMED_MIB} MiB to a client that reads nothing: host memory {before} MiB "
          f"before, at most {peak} MiB while it waits, {after} MiB after; {written} writes of 64 KiB made",
          flush=True)
    c.check("a streaming page whose client reads nothing holds the host's memory bounded", peak - before < 32,
            (before, peak))
    c.check("the page is held back at the connection's bound, and ends once its client is dropped",
            written.isdigit() and int(written) * 64 < 32 * 1024, written)
    c.check("its log line says the answer was cut, not sent", ended, host.log_text()[-600:])
    c.check("its worker serves the next page at once", served and waited < 3, waited)


def test_buffer_bound(c, port):
    f = c.request(port, "/streams/buffer.asp").fields()
    c.check("a buffered page is stopped at --max-buffer (default 4 MiB) with an error naming it",
            f.get("blocks") == "64" and f.get("err") == "80040E06" and "4194304 bytes (--max-buffer)" in
            f.get("desc", ""), f)


def test_clients_that_leave(c, host):
    """Forty clients ask for a 500 ms page and close at once: their pages are
    not run, and the next visitor is served at once."""
    port = host.port
    for _ in range(40):
        with socket.create_connection(("127.0.0.1", port), timeout=T) as s:
            s.sendall(b"GET /streams/slow.asp HTTP/1.1\r\nHost: x\r\n\r\n")
    time.sleep(0.2)
    started = time.monotonic()
    a = c.request(port, "/function.asp?m=getip")
    waited = time.monotonic() - started
    time.sleep(1)  # a page that did start ends
    runs = value(c, port, "slow.runs") or "0"  # empty: none of them ran
    skipped = host.log_text().count('"GET /streams/slow.asp" 503 0 ')
    c.check("the next visitor after 40 clients that left is served at once", a.status == 200 and waited < 2,
            (a.status, round(waited, 2)))
    c.check("the pages of clients that left are not run, and logged so", runs.isdigit() and int(runs) <= 8 and
            skipped + int(runs) >= 40 and "page not run (not sent: the client had gone)" in host.log_text(),
            (runs, skipped))

    with socket.create_connection(("127.0.0.1", port), timeout=T) as s:
        s.sendall(b"GET /streams/connected.asp HTTP/1.1\r\nHost: x\r\n\r\n")
        time.sleep(0.5)
    wait_until(lambda: value(c, port, "connected.for") != "", 8)
    seconds = value(c, port, "connected.for")
    c.check("Response.IsClientConnected turns False once the client has left", seconds and float(seconds) < 3,
            seconds)


def test_continue(c, port, out):
    """Expect: 100-continue with the body at once, to a page that runs past the read limit."""
    body = b"x=abc"
    data = (f"POST /streams/slowpost.asp?s={c.READ_TIMEOUT + 1} HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    out["continue"] = c.raw(port, data, wait=T + c.READ_TIMEOUT)


def test_stop_with_pending_sends(c):
    """The host is stopped while its clients hold what it cannot finish: two
    that read nothing of an 8 MiB file (a send of each stays pending), one
    whose page runs on a kept connection, one that half-closed after asking,
    one with a 100-continue outstanding. It exits cleanly within seconds of
    the end of its input, each of three times."""
    (c.SITE / "streams" / "big.txt").write_bytes(b"b" * (8 << 20))
    post = ("POST /streams/slowpost.asp?s=0 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\n")
    clients = [("GET /streams/big.txt HTTP/1.1\r\nHost: x\r\n\r\n", False)] * 2 + [
        ("GET /streams/slow.asp HTTP/1.1\r\nHost: x\r\n\r\n", False),
        ("GET /streams/slow.asp HTTP/1.1\r\nHost: x\r\n\r\n", True),
        (post, False)]
    problem = None
    for n in range(3):
        # A read limit longer than the test: nothing is dropped before the stop.
        host = c.Host(f"streams-stop{n}", extra=["--read-timeout", "60"])
        socks = []
        try:
            for data, half in clients:
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # before connecting: a small window
                s.settimeout(T)
                socks.append(s)
                s.connect(("127.0.0.1", host.port))
                s.sendall(data.encode())
                if half:
                    s.shutdown(socket.SHUT_WR)
            sending = wait_until(lambda: host.log_text().count('"GET /streams/big.txt" 200') == 2, T)
        finally:
            started = time.monotonic()
            status = host.stop(timeout=10)
            took = time.monotonic() - started
            for s in socks:
                s.close()
        if not (sending and status == 0 and took < 10):
            problem = (f"stop {n + 1}: sends under way {sending}, exit status {status} after {took:.1f} s; log:\n"
                       f"{host.log_text()[-1000:]}")
            break  # a hang costs the stop's bounds: not again
    c.check("a host stopped with sends pending to clients that read nothing exits cleanly, three times",
            problem is None, problem)


def run(c):
    c.write_pages("streams", PAGES)
    host = c.Host("streams", threads=2)
    try:
        # The slow post runs on one worker while the stream holds the other.
        out = {}
        post = threading.Thread(target=test_continue, args=(c, host.port, out))
        post.start()
        c.tally.run_to_end("test_stalled_stream", test_stalled_stream, c, host)
        post.join(timeout=T + c.READ_TIMEOUT + 5)
        got, closed = out.get("continue", (b"", False))
        c.check("a 100-continue request with its body, to a page longer than the read limit, is answered",
                got.startswith(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n") and got.rstrip().endswith(b"posted abc")
                and closed, got[:300])
        c.tally.run_to_end("test_buffer_bound", test_buffer_bound, c, host.port)
        c.tally.run_to_end("test_clients_that_leave", test_clients_that_leave, c, host)
    finally:
        status = host.stop()
    c.check("the streams host stops cleanly", status == 0, f"exit status {status}; log:\n{host.log_text()[-2000:]}")
    c.tally.run_to_end("test_stop_with_pending_sends", test_stop_with_pending_sends, c)
