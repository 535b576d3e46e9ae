"""What one visitor can leave for another, and what any visitor can write into
the host's log: a page's error text never reaches a later page on the same
worker thread; a request's path or a page's error description never makes a
second log line or puts a control byte in it; the session cookie is found on
a second Cookie line.

Run from client.py's full(): run(client) starts a host of one worker (so
that every page runs on the same thread) on 127.0.0.1, writes its pages into
the served copy of the site (client.SITE) and counts through client.check.
Every request has a time limit and their number is fixed.
"""

import re

PAGES = {
    # A failure whose text the visitor chooses: no class by that name.
    "create.asp": """<%@ Language="VBScript" %>
<%
On Error Resume Next
Dim o
Set o = Server.CreateObject(Request.QueryString("p"))
Response.Write "err=" & Err.Number & vbLf & "desc=" & Err.Description & vbLf
%>
""",
    # Failures that bring no error object of their own (the dictionary's
    # dispatch reads the thread's), trapped and not.
    "dictionary.asp": """<%@ Language="VBScript" %>
<%
Dim d
If Request.QueryString("trap") = "1" Then On Error Resume Next
Set d = Server.CreateObject("Scripting.Dictionary")
d.Add "k", 1
d.Add "k", 2
Response.Write "err=" & Err.Number & vbLf & "desc=" & Err.Description & vbLf
%>
""",
    "raise.asp": """<%@ Language="VBScript" %>
<% Err.Raise 5, "raise.asp", Request.QueryString("d") %>
""",
    "note.asp": """<%@ Language="VBScript" %>
<% Response.AppendToLog String(5000, "n") %>
""",
    "cookies.asp": """<%@ Language="VBScript" %>
<%
If Request.QueryString("op") = "set" Then Session("v") = "kept"
Response.Write "v=" & Session("v") & vbLf & "a=" & Request.Cookies("a") & vbLf & "b=" & Request.Cookies("b") & vbLf
%>
""",
}

MARKER = "VisitorOneSecret"
# A line of the log as the host writes it: its time first.
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ")
FORGED = "2027-01-01T00:00:00.000Z 6.6.6.6:1 \"GET /forged\" 200"


def test_error_text(c, port, host):
    a = c.request(port, f"/visitors/create.asp?p={MARKER}.Class")
    c.check("a page sees its own failure's text", a.status == 200 and MARKER in a.fields().get("desc", ""),
            a.text()[:300])
    a = c.request(port, "/visitors/dictionary.asp?trap=1")
    f = a.fields()
    c.check("a later page's trapped failure on the same thread has none of the earlier page's text",
            f.get("err") == "457" and MARKER not in a.text(), a.text()[:300])
    c.request(port, f"/visitors/create.asp?p={MARKER}.Again")
    a = c.request(port, "/visitors/dictionary.asp")
    c.check("a later page's error block has none of the earlier page's text",
            a.status == 500 and b"vexlo-error" in a.body and MARKER.encode() not in a.body, a.text()[:400])
    lines = [line for line in host.log_text().splitlines() if "script error /visitors/dictionary.asp" in line]
    c.check("nor has its log line", len(lines) == 1 and MARKER not in lines[0], lines)


def test_log_lines(c, port, host):
    escapes = "%0d%0a" + FORGED.replace(" ", "%20").replace('"', "%22") + "%1b[2J%07"
    for path in ["/visitors/x:" + escapes + "%c2%9b", "/visitors/y" + escapes]:
        data, _ = c.raw(port, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        c.check(f"a path with CR LF and escape bytes is refused ({path[:14]}...)", c.status_of(data) == 400, data[:100])
    a = c.request(port, "/visitors/raise.asp?d=" + escapes)
    c.check("a page's error from the query, with CR LF and escape bytes", a.status == 500, a.status)
    a = c.request(port, "/visitors/raise.asp?d=" + "d" * 5000)
    c.request(port, "/visitors/note.asp")
    a = c.request(port, "/visitors/missing-page.txt")
    c.check("a missing file", a.status == 404, a.status)
    # Lines end as the host's C library ends them: CR LF on Windows.
    lines = [line.removesuffix("\r") for line in host.log_text().split("\n")[:-1]]
    log = "\n".join(lines)
    c.check("no line of the log starts with what a client sent", not any(line.startswith(FORGED) for line in lines) and
            all(STAMP.match(line) for line in lines), [line[:120] for line in lines if not STAMP.match(line)][:3])
    c.check("the log holds no control byte", not re.search(r"[\x00-\x09\x0b-\x1f\x7f\x80-\x9f]", log),
            [line[:160] for line in lines if re.search(r"[\x00-\x1f\x7f\x80-\x9f]", line)][:3])
    c.check("the page's error is in the log, escaped", "\\x0D\\x0A2027-01-01" in log and "\\x1B[2J\\x07" in log,
            [line[:200] for line in lines if "raise.asp" in line][:3])
    raised = [line for line in lines if "script error /visitors/raise.asp" in line and "ddd" in line]
    c.check("a page error's description is quoted up to a bound", len(raised) == 1 and "(5000 bytes, cut)" in raised[0]
            and len(raised[0]) < 800, [line[:120] + f"... ({len(line)} bytes)" for line in raised])
    noted = [line for line in lines if "GET /visitors/note.asp" in line]
    c.check("a page's Response.AppendToLog is quoted up to a bound", len(noted) == 1 and
            "(5000 bytes, cut)" in noted[0] and len(noted[0]) < 600, [line[:120] for line in noted])
    missing = [line for line in lines if "missing-page" in line]
    c.check("a 404's line names its path once", len(missing) == 1 and missing[0].count("missing-page") == 1, missing)


def test_cookie_lines(c, port):
    a = c.request(port, "/visitors/cookies.asp?op=set")
    cookie = c.session_cookie(a)
    for first, second in [("a=1", f"{cookie}; b=2"), (cookie, "a=1; b=2")]:
        data, _ = c.raw(port, (f"GET /visitors/cookies.asp HTTP/1.1\r\nHost: x\r\nCookie: {first}\r\n"
                               f"Cookie: {second}\r\nConnection: close\r\n\r\n").encode())
        head, _, body = data.partition(b"\r\n\r\n")
        c.check(f"the session and the cookies of two Cookie lines (the session's {'second' if first == 'a=1' else 'first'})",
                cookie is not None and b"v=kept\n" in body and b"a=1\n" in body and b"b=2\n" in body and
                b"Set-Cookie: VEXLOSESSION" not in head, data[:400])


def run(c):
    c.write_pages("visitors", PAGES)
    host = c.Host("visitors", threads=1)
    try:
        for test in (test_error_text, test_log_lines):
            c.tally.run_to_end(test.__name__, test, c, host.port, host)
        c.tally.run_to_end("test_cookie_lines", test_cookie_lines, c, host.port)
    finally:
        status = host.stop()
    c.check("the visitors' host stops cleanly", status == 0, f"exit status {status}; log:\n{host.log_text()[-2000:]}")
