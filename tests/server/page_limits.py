"""What a page and a client may not do to the page host: the limits on a
page's headers and status, the request headers and paths the host refuses,
the sessions it keeps and who sees a script error in full.

Run from client.py's full(): run(client) starts the hosts it needs on
127.0.0.1, writes its pages into the served copy of the site (client.SITE),
and counts through client.check. Every request has a time limit and their
number is fixed.
"""

import concurrent.futures
import http.client
import time

PAGES = {
    "heads.asp": """<%@ Language="VBScript" CodePage="65001" %>
<!--#include virtual="/inc/util.inc"-->
<%
Dim i
On Error Resume Next
Select Case Request.QueryString("case")
Case "cookie"
  Response.Cookies("x") = Request.QueryString("q")
Case "redirect"
  Response.Redirect "/static.txt?" & String(70000, "a")
Case "addheader"
  Response.AddHeader "X-Long", String(70000, "a")
  Response.Flush
Case "total"
  For i = 1 To 5
    Response.AddHeader "X-Part" & i, String(10000, "a")
    If Err.Number <> 0 Then Exit For
  Next
  Out "failed.at", i
Case "status"
  Response.Status = Request.QueryString("s")
Case "nobody"
  Response.Status = Request.QueryString("s")
  Response.Write "forged"
  Response.End
Case "framing"
  Response.AddHeader Request.QueryString("h"), "chunked"
Case "cookiepath"
  Response.Cookies("k") = "v"
  Response.Cookies("k").Path = "/; Domain=evil.example"
  Out "path.err", Err.Number
  Err.Clear
  Response.Cookies("k").Domain = "example.com; Secure"
Case "mappath"
  Out "mapped", Server.MapPath(Replace(Request.QueryString("p"), "ZERO", Chr(0)))
End Select
Out "err", Err.Number
Out "desc", Err.Description
%>
""",
    "holdsession.asp": """<%@ Language="VBScript" %>
<%
Dim t
Session("held") = 1
Response.Write "started" & vbLf
Response.Flush
t = Timer
Do While Application("release") <> 1 And Timer - t < 20 And Timer >= t
  Response.Write ""
Loop
Response.Write "held"
%>
""",
    "release.asp": """<%@ Language="VBScript" EnableSessionState=False %>
<% Application("release") = 1 %>
""",
    "lockhold.asp": """<%@ Language="VBScript" %>
<%
Server.ScriptTimeout = 4
Application.Lock
Do
  Response.Write ""
Loop
%>
""",
    "utf8.asp": """<%@ Language="VBScript" %>
<% Response.Write "中" %>
""",
    "member.asp": """<%@ Language="VBScript" %>
<%
Dim o
Set o = Server.CreateObject("vexlo.function")
o.NoSuchMember 1
%>
""",
    "lockwait.asp": """<%@ Language="VBScript" %>
<%
Server.ScriptTimeout = 1
Application.Lock
Response.Write "locked"
Application.Unlock
%>
""",
}

# Files no client may fetch, with the text that must not come back.
NEVER_SERVED = ["web.config", "Web.Config", "App_Data/db.txt", "app_data/db.txt", ".git/config", ".env",
                "guestbook.asp~", ".guestbook.asp.swp", "conn.asp.old", "app.asp.bak", "conn.asp.txt", "db.mdb",
                "README"]
SECRET = b"NEVER-SENT"

# Hostile forms that must stay refused, through HTTP (the native table in
# tests/pages has the rest): status expected 400, 403 or 404, never the file.
HOSTILE = ["/limits/../static.txt", "/%2e%2e/static.txt", "/limits%2f..%2fstatic.txt", "/limits%5c..%5cstatic.txt",
           "/static.txt::$DATA", "/static.txt.", "/static.txt%20", "/STATIC.TXT%2e", "/limits/web.config%00.txt",
           "/limits/%2eenv", "/limits/.git%2fconfig", "/web.config::$DATA", "/limits/App_Data/db.txt::$DATA"]

# Include directives that must stay refused: the page fails, nothing of the target comes back.
INCLUDES = ['file="../static.txt"', 'virtual="/../outside/secret.txt"', 'file="C:/windows/win.ini"',
            'file="..\\static.txt"', 'file="heads.asp::$DATA"', 'virtual="/linked/secret.txt"', 'file="/etc/passwd"',
            'virtual="/static.txt."', 'file="nul"']


def alive(c, port):
    try:
        return c.request(port, "/static.txt").status == 200
    except OSError:
        return False


def test_headers(c, port):
    a = c.request(port, "/limits/heads.asp?case=cookie&q=" + "!" * 22000)
    f = a.fields()
    c.check("a cookie past the header limit: a script error, no header", a.status == 200 and f.get("err") == "5" and
            a.all("Set-Cookie") == [], (a.status, f.get("err"), f.get("desc"), a.all("Set-Cookie")[:1]))
    c.check("the host lives on after a cookie past the limit", alive(c, port))
    a = c.request(port, "/limits/heads.asp?case=redirect")
    c.check("Response.Redirect past the header limit: a script error", a.status == 200 and a.fields().get("err") == "5"
          and a.header("Location") is None, (a.status, a.text()[:200]))
    a = c.request(port, "/limits/heads.asp?case=addheader")
    c.check("AddHeader past the header limit: a script error, then Flush", a.fields().get("err") == "5" and
          a.header("X-Long") is None, (a.status, a.text()[:200]))
    a = c.request(port, "/limits/heads.asp?case=total")
    f = a.fields()
    c.check("headers together past their limit: the header that passes it is refused",
          f.get("failed.at") == "4" and f.get("err") == "5" and a.header("X-Part3") is not None and
          a.header("X-Part4") is None, (a.status, f))
    c.check("the host lives on after every header past the limit", alive(c, port))


def test_status(c, port):
    for status, ok in [("100 Continue", False), ("101 Switching", False), ("199 X", False), ("600 X", False),
                       ("999 X", False), ("200 OK", True), ("599 Custom", True)]:
        a = c.request(port, "/limits/heads.asp?case=status&s=" + status.replace(" ", "+"))
        want = "0" if ok else "5"
        c.check(f"Response.Status {status}: {'accepted' if ok else 'refused'}", a.fields().get("err") == want and
              a.status == (int(status[:3]) if ok else 200), (a.status, a.fields().get("err")))
    for status in ["204+No+Content", "304+Not+Modified"]:
        # Two requests on one connection: a body after the status would be
        # read as the start of the second answer.
        req = (f"GET /limits/heads.asp?case=nobody&s={status} HTTP/1.1\r\nHost: x\r\n\r\n"
               "GET /static.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").encode()
        data, _ = c.raw(port, req)
        head, _, rest = data.partition(b"\r\n\r\n")
        c.check(f"a page's {status[:3]} carries no body", head.startswith(b"HTTP/1.1 " + status[:3].encode()) and
              b"forged" not in data and rest.startswith(b"HTTP/1.1 200") and rest.endswith(b"a static file\n"),
              data[:400])


def test_request_headers(c, port, host):
    a = c.request(port, "/function.asp?m=getip",
                  headers={"X_Forwarded_For": "203.0.113.66", "X-Forwarded-For": "198.51.100.7"})
    c.check("an underscore header cannot stand for X-Forwarded-For", a.stripped() == "198.51.100.7", a.text())
    c.check("a dropped header is named in the request's log line", "dropped 1 header(s) with '_' (X_Forwarded_For)" in
          host.log_text(), host.log_text()[-600:])


def test_files(c, port):
    for path in NEVER_SERVED:
        a = c.request(port, "/limits/" + path)
        c.check(f"never served: {path}", a.status == 404 and SECRET not in a.body, (a.status, a.body[:80]))
    a = c.request(port, "/limits/clip.dat")
    c.check("--static-type serves its extension with its type", a.status == 200 and a.body == b"clip\n" and
            a.header("Content-Type") == "application/x-vexlo-test", (a.status, a.headers))
    for path in HOSTILE:
        data, _ = c.raw(port, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode("latin-1"))
        status = c.status_of(data)
        c.check(f"hostile path refused: {path}", status in (400, 403, 404) and b"a static file" not in data and
                SECRET not in data, (status, data[:120]))
    for i, directive in enumerate(INCLUDES):
        a = c.request(port, f"/limits/include{i}.asp")
        c.check(f"include refused: {directive}", a.status == 500 and b"a static file" not in a.body and
                b"SECRET" not in a.body and b"root:" not in a.body and b"[fonts]" not in a.body,
                (a.status, a.body[:200]))


def test_command_line(c):
    for args, word in [(["--max-sessions", "0"], "--max-sessions"), (["--static-type", "asp=text/plain"],
                                                                     "--static-type"),
                       (["--static-type", "mp4"], "--static-type")]:
        status, out = c.run_exe(*args)
        c.check(f"command line {' '.join(args)}: usage error", status == 2 and word in out, (status, out[-300:]))


def test_page_calls(c, port):
    for p in ["con", "/sub/NUL.txt", "LPT1", "aZEROb", "com1.asp"]:
        a = c.request(port, "/limits/heads.asp?case=mappath&p=" + p)
        c.check(f"Server.MapPath refuses {p}", a.fields().get("err") == "5" and "mapped" not in a.fields(),
                a.text()[:200])
    for h in ["Transfer-Encoding", "Content-Length", "connection"]:
        a = c.request(port, "/limits/heads.asp?case=framing&h=" + h)
        c.check(f"AddHeader refuses {h}", a.status == 200 and a.fields().get("err") == "5" and
                a.header("Transfer-Encoding") is None and a.header("Content-Length") != "chunked", (a.headers,
                                                                                                     a.text()[:200]))
    a = c.request(port, "/limits/heads.asp?case=cookiepath")
    f = a.fields()
    c.check("a cookie's Path and Domain cannot add attributes", f.get("path.err") == "5" and f.get("err") == "5" and
            not any("evil" in v or "Secure" in v for v in a.all("Set-Cookie")), (f, a.all("Set-Cookie")))


def test_sessions(c, port, host):
    cookies = []
    for i in range(4):
        a = c.request(port, f"/session.asp?op=set&v=s{i}")
        cookies.append(c.session_cookie(a))
    c.check("past --max-sessions a new session still begins", all(cookies), cookies)
    f = c.request(port, "/session.asp?op=get", headers={"Cookie": cookies[0] or ""}).fields()
    c.check("past --max-sessions the oldest idle session ended", f.get("v") == "", f)
    f = c.request(port, "/session.asp?op=get", headers={"Cookie": cookies[3] or ""}).fields()
    c.check("past --max-sessions the newest session is kept", f.get("v") == "s3", f)
    c.check("an early end of sessions is logged", "idle session(s) ended early" in host.log_text(),
            host.log_text()[-600:])
    # Three pages hold three sessions (their heads come once they have
    # one) until they are let go: with nothing idle, no fourth.
    holders = [http.client.HTTPConnection("127.0.0.1", port, timeout=c.REQUEST_TIMEOUT) for _ in range(3)]
    try:
        for h in holders:
            h.request("GET", "/limits/holdsession.asp")
        heads = [h.getresponse() for h in holders]
        a = c.request(port, "/session.asp?op=set&v=x")
        released = c.request(port, "/limits/release.asp")
        bodies = [r.read() for r in heads]
    finally:
        for h in holders:
            h.close()
    c.check("no session to end: 503", a.status == 503 and c.session_cookie(a) is None, (a.status, a.text()[:200]))
    c.check("a page without a session runs while every session is held", released.status == 200, released.status)
    c.check("the pages holding the sessions end well", all(r.status == 200 for r in heads) and
            all(b.split() == [b"started", b"held"] for b in bodies), bodies)
    c.check("once they have ended, sessions begin again", c.request(port, "/session.asp?op=set&v=y").status == 200)


def test_lock_wait(c, port):
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        holder = pool.submit(c.request, port, "/limits/lockhold.asp")
        time.sleep(1)
        started = time.monotonic()
        a = c.request(port, "/limits/lockwait.asp")
        waited = time.monotonic() - started
        held = holder.result()
    c.check("a page waiting for Application.Lock past its own time limit stops with an error",
            a.status == 500 and b"locked" not in a.body and waited < 3.5, (a.status, waited, a.text()[:300]))
    c.check("the holder stopped at its time limit", held.status == 500, held.status)
    started = time.monotonic()
    a = c.request(port, "/limits/lockwait.asp")
    c.check("the lock of a page stopped at its time limit is given back", a.status == 200 and
            a.stripped() == "locked" and time.monotonic() - started < 3, (a.status, a.text()[:200]))


def test_error_details(c, port, host):
    a = c.request(port, "/error.asp", source="127.0.0.2")
    c.check("a remote client gets a script error without its details", a.status == 500 and b"line 6" not in a.body
            and b"before the error" not in a.body and b"details are in the" in a.body, a.body[:300])
    a = c.request(port, "/error.asp", headers={"X-Forwarded-For": "203.0.113.9"})
    c.check("a client through a local proxy gets no details", a.status == 500 and b"line 6" not in a.body,
            a.body[:300])
    a = c.request(port, "/compile.asp", source="127.0.0.2")
    c.check("a remote client gets a compile error without its details", a.status == 500 and b"line 3" not in a.body,
            a.body[:300])
    c.check("the details are in the log", " script error /error.asp line 6:" in host.log_text(),
            host.log_text()[-600:])
    a = c.request(port, "/error.asp")
    c.check("a local client gets the details", b"/error.asp, line 6" in a.body, a.body[:300])
    c.check("a script error is sent with the page's charset", (a.header("Content-Type") or "").endswith("; charset=gbk"),
            a.header("Content-Type"))
    a = c.request(port, "/limits/member.asp")
    c.check("a page error names its line, and its code for a local client", a.status == 500 and
            b"/limits/member.asp, line 5" in a.body and b"<pre>o.NoSuchMember 1</pre>" in a.body, a.body[:400])
    c.check("the log has the code of the line, so the member is named", "(at: o.NoSuchMember 1)" in host.log_text(),
            host.log_text()[-600:])


def test_utf8_warning(c, port, host):
    for _ in range(2):
        c.request(port, "/limits/utf8.asp")
    warnings = [line for line in host.log_text().splitlines() if "warning: /limits/utf8.asp" in line]
    c.check("a page saved as UTF-8 but read in 936: one warning", len(warnings) == 1 and "CODEPAGE=65001" in
            warnings[0], warnings)


def run(c):
    folder = c.write_pages("limits", PAGES)
    for path in NEVER_SERVED:
        if (folder / path).exists():
            continue  # a second spelling of a file already written
        (folder / path).parent.mkdir(parents=True, exist_ok=True)
        (folder / path).write_bytes(SECRET + b"\n")
    (folder / "clip.dat").write_bytes(b"clip\n")
    for i, directive in enumerate(INCLUDES):
        (folder / f"include{i}.asp").write_text(f"<!--#include {directive}-->\n")

    c.tally.run_to_end("test_command_line", test_command_line, c)
    host = c.Host("limits", extra=["--max-sessions", "3", "--static-type", "dat=application/x-vexlo-test"])
    try:
        for test in (test_headers, test_status, test_files, test_page_calls, test_lock_wait):
            c.tally.run_to_end(test.__name__, test, c, host.port)
        for test in (test_request_headers, test_sessions, test_error_details, test_utf8_warning):
            c.tally.run_to_end(test.__name__, test, c, host.port, host)
    finally:
        status = host.stop()
    c.check("the limits host stops cleanly", status == 0, f"exit status {status}; log:\n{host.log_text()[-2000:]}")

    host = c.Host("detailed", threads=1, extra=["--detailed-errors"])
    try:
        a = c.request(host.port, "/error.asp", source="127.0.0.2")
        c.check("--detailed-errors: a remote client gets the details, never the page's code", a.status == 500 and
                b"/error.asp, line 6" in a.body and b"x = 1 / 0" not in a.body, a.body[:300])
    except Exception as e:
        c.check("--detailed-errors ran to its end", False, repr(e))
    finally:
        host.stop()
