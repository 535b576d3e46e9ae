"""The page host under Wine, checked over HTTP with the standard library.

tests/server/run prepares a Wine prefix (code page 936, vexlo.dll
registered) and exports:
  VEXLO_WINE         the Wine loader of the prefix's width
  VEXLO_SERVE_EXE    vexlo-serve.exe, a Linux path
  VEXLO_SERVER_LOGS  a folder for the host's logs
  VEXLO_HOME_URL, VEXLO_HOME_TEXT  the credit line the module was built with
  VEXLO_CHECK_EXE    vexlo.exe of the same build (its page checker)

Each host is started on a free 127.0.0.1 port (the host picks it: --listen
127.0.0.1:0) serving tests/server/site, and stopped by closing its standard
input (--stop-on-eof). Every request has a time limit and their number is
fixed. Ends with "server: N passed, M failed".
"""

import argparse
import concurrent.futures
import http.client
import json
import os
import pathlib
import re
import sys
import time
import urllib.parse

import http_limits

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
import pagehost  # noqa: E402
from pagehost import winpath  # noqa: E402

SOURCE_SITE = pathlib.Path(__file__).resolve().parent / "site"
SITE = SOURCE_SITE  # the copy served, with links added: see make_site
READ_TIMEOUT = 2  # --read-timeout: a stalled client is dropped after this
MAX_BODY = 65536  # --max-body
REQUEST_TIMEOUT = 30

tally = pagehost.Tally("server", show_passes=False)
check = tally.check


def make_site(dest):
    """A copy of the test site with links: two leading outside it, one inside."""
    import shutil
    site = dest / "site"
    outside = dest / "outside"
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(SOURCE_SITE, site)
    outside.mkdir(exist_ok=True)
    (outside / "secret.txt").write_text("SECRET-CONTENT\n")
    (outside / "secret.inc").write_text("<% Response.Write \"SECRET-CONTENT\" %>\n")
    os.symlink(outside / "secret.txt", site / "secret.txt")
    os.symlink(outside, site / "linked")
    os.symlink(outside / "secret.inc", site / "inc" / "outside.inc")
    os.symlink(site / "static.txt", site / "alias.txt")
    (site / "linkinc.asp").write_text('<%@ Language="VBScript" %>\n<!--#include file="inc/outside.inc"-->\n')
    return site


def write_pages(folder_name, pages):
    """The folder folder_name of the site served, made if need be, with each
    page of pages (name: text) written into it in UTF-8; returns the folder."""
    folder = SITE / folder_name
    folder.mkdir(exist_ok=True)
    for name, text in pages.items():
        (folder / name).write_text(text, encoding="utf-8")
    return folder


class Host(pagehost.Host):
    """One vexlo-serve.exe serving the copy of the test site with the read and
    body limits above, started at once; its log goes to VEXLO_SERVER_LOGS."""

    def __init__(self, name, threads=4, extra=()):
        super().__init__(SITE, pagehost.env_path("VEXLO_SERVER_LOGS"), name=name, threads=threads,
                         extra=["--read-timeout", str(READ_TIMEOUT), "--max-body", str(MAX_BODY), *extra])
        self.start()


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # [(name, value)]
        self.body = body  # bytes

    def header(self, name):
        values = [v for n, v in self.headers if n.lower() == name.lower()]
        return values[0] if values else None

    def all(self, name):
        return [v for n, v in self.headers if n.lower() == name.lower()]

    def text(self, encoding="utf-8"):
        return self.body.decode(encoding, "replace")

    def stripped(self, encoding="utf-8"):
        """The text without the line breaks a page's directive and include lines leave."""
        return self.text(encoding).strip()

    def fields(self, encoding="utf-8"):
        """The name=value lines of the test pages."""
        out = {}
        for line in self.text(encoding).split("\n"):
            name, sep, value = line.partition("=")
            if sep:
                out[name.strip()] = value
        return out


def request(port, path, method="GET", body=None, headers=None, source="127.0.0.1"):
    """One request on a connection of its own from the address source."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT, source_address=(source, 0))
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return Answer(r.status, r.getheaders(), r.read())
    finally:
        conn.close()


def form(fields, encoding="utf-8"):
    return urllib.parse.urlencode(fields, encoding=encoding).encode("ascii")


FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def raw(port, data, wait=REQUEST_TIMEOUT, source="127.0.0.1"):
    """Sends bytes as they stand from the address source; the bytes answered
    until the host closes (or wait seconds pass), and whether the host closed."""
    return pagehost.exchange(port, data, wait, source=source)[:2]


def status_of(data):
    m = re.match(rb"HTTP/1\.[01] (\d{3})", data)
    return int(m.group(1)) if m else None


# ------------------------------------------------------------------ the objects

def test_request(port):
    headers = dict(FORM, **{"X-Test-Header": "hello", "Cookie": "k1=c%201; k2=two"})
    body = form([("name", "n1"), ("NAME", "n2"), ("x", "中"), ("Name", "n3")])
    a = request(port, "/request.asp?a=1&a=2&b=%zz", "POST", body, headers)
    f = a.fields()
    expected = {
        "sv.REQUEST_METHOD": "POST",
        "sv.HTTP_HOST": f"127.0.0.1:{port}",
        "sv.HTTP_X_TEST_HEADER": "hello",
        "sv.SERVER_NAME": "127.0.0.1",
        "sv.SERVER_PORT": str(port),
        "sv.SERVER_PROTOCOL": "HTTP/1.1",
        "sv.REMOTE_ADDR": "127.0.0.1",
        "sv.REMOTE_HOST": "127.0.0.1",
        "sv.LOCAL_ADDR": "127.0.0.1",
        "sv.QUERY_STRING": "a=1&a=2&b=%zz",
        "sv.SCRIPT_NAME": "/request.asp",
        "sv.URL": "/request.asp",
        "sv.PATH_INFO": "/request.asp",
        "sv.PATH_TRANSLATED": winpath(SITE / "request.asp"),
        "sv.CONTENT_LENGTH": str(len(body)),
        "sv.CONTENT_TYPE": "application/x-www-form-urlencoded",
        "sv.HTTPS": "off",
        "sv.NO_SUCH_VARIABLE": "",
        "sv.all_http.has_test": "T",
        "sv.all_raw.has_test": "T",
        "sv.each": "listed",
        "q.a": "1, 2",
        "q.a.count": "2",
        "q.a.2": "2",
        "q.a.each": "[1][2]",
        "q.keys": "[a][b]",
        "q.count": "2",
        "q.missing": "<>",
        "q.missing.count": "0",
        "q.all": "a=1&a=2&b=%zz",
        "f.name": "n1, n2, n3",
        "f.name.count": "3",
        "f.each": "[name=n1, n2, n3][x=中]",
        "f.count": "2",
        "f.key2": "x",
        "f.1.2": "n2",
        "f.nAmE.3": "n3",
        "sv.none.count": "1",
        "c.k1": "c 1",
        "c.k2": "two",
        "c.count": "2",
        "r.a": "1, 2",
        "r.name": "n1, n2, n3",
        "r.k1": "c 1",
        "r.SERVER_NAME": "127.0.0.1",
        "total": str(len(body)),
    }
    check("Request: status", a.status == 200, a.status)
    for name, value in expected.items():
        check(f"Request: {name}", f.get(name) == value, f"{f.get(name)!r}, expected {value!r}")
    check("Request: REMOTE_PORT", f.get("sv.REMOTE_PORT", "").isdigit(), f.get("sv.REMOTE_PORT"))
    check("Request: SERVER_SOFTWARE", f.get("sv.SERVER_SOFTWARE", "") != "", f.get("sv.SERVER_SOFTWARE"))


def test_response(port):
    a = request(port, "/response.asp?case=end")
    check("Response.End: the rest of the page does not run", a.status == 200 and a.text().strip() == "before",
          (a.status, a.text()))
    a = request(port, "/response.asp?case=end-trapped")
    check("Response.End under On Error Resume Next: nothing more is written",
          a.status == 200 and a.text().strip() == "before" and b"vexlo-error" not in a.body, (a.status, a.text()))
    a = request(port, "/response.asp?case=redirect")
    check("Response.Redirect: 302 and Location", a.status == 302 and a.header("Location") == "/sub/target.asp?x=1",
          (a.status, a.header("Location")))
    check("Response.Redirect: output before it dropped, nothing after", b"dropped" not in a.body and
          b"after" not in a.body)
    a = request(port, "/response.asp?case=clear")
    check("Response.Clear", a.text().strip() == "kept", a.text())
    a = request(port, "/response.asp?case=flush")
    check("Response.Flush: headers fixed afterwards", a.fields().get("late.err") == "5" and a.header("X-Late") is None,
          a.text())
    a = request(port, "/response.asp?case=headers")
    check("Response.Status", a.status == 201, a.status)
    check("Response.ContentType and Charset", a.header("Content-Type") == "text/csv; charset=utf-8",
          a.header("Content-Type"))
    check("Response.AddHeader", a.header("X-One") == "1" and a.header("X-Two") == "zwei", a.headers)
    a = request(port, "/response.asp?case=inject")
    f = a.fields()
    check("Response.AddHeader refuses a line break", f.get("inject.err") == "5" and a.header("X-Bad") is None and
          not any("evil" in v for v in a.all("Set-Cookie")), (f, a.headers))
    check("Response.Status refuses a malformed status", f.get("status.err") == "5" and a.status == 200, f)
    a = request(port, "/response.asp?case=cookies")
    cookies = a.all("Set-Cookie")
    check("Response.Cookies with Path and Expires",
          "k1=v+1%3Bx; expires=Wed, 02 Jan 2030 00:00:00 GMT; path=/sub" in cookies, cookies)
    check("Response.Cookies plain", "k2=plain; path=/" in cookies, cookies)
    a = request(port, "/response.asp?case=codepage")
    check("Response.CodePage 936: the text in GBK", a.body.strip() == "中文".encode("gbk"), a.body)
    check("Response.Charset in the content type", a.header("Content-Type") == "text/plain; charset=gbk",
          a.header("Content-Type"))
    a = request(port, "/response.asp?case=props")
    f = a.fields()
    props = {"buffer": "T", "contenttype": "text/plain", "codepage": "65001", "status": "200 OK", "charset": "<>"}
    for name, value in props.items():
        check(f"Response property {name}", f.get(name) == value, f"{f.get(name)!r}, expected {value!r}")


def test_flush(port):
    a = request(port, "/flush.asp?case=flush")
    check("Response.Flush: sent in parts, chunked", a.status == 200 and a.header("Transfer-Encoding") == "chunked"
          and a.stripped() == "first\nsecond", (a.status, a.headers, a.text()))
    a = request(port, "/flush.asp?case=unbuffered")
    check("Response.Buffer = False: each write sent", a.header("Transfer-Encoding") == "chunked" and
          a.stripped() == "one\ntwo", (a.headers, a.text()))
    a = request(port, "/flush.asp?case=error")
    check("an error after Response.Flush: the error block ends the answer", a.status == 200 and "shown" in a.text() and
          "/flush.asp, line 17" in a.text(), (a.status, a.text()))
    # The flushed part arrives while the page still runs.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT)
    try:
        started = time.monotonic()
        conn.request("GET", "/flush.asp?case=slow")
        r = conn.getresponse()
        first = b""
        while b"early" not in first:
            line = r.readline()
            if not line:
                break
            first += line
        early = time.monotonic() - started
        rest = r.read()
        total = time.monotonic() - started
        check("Response.Flush: the first part comes before the page ends", b"early" in first and early < 1.5 and
              total >= 1.9 and b"Server.ScriptTimeout (2 seconds)" in rest, (first, early, total, rest[-120:]))
        conn.request("GET", "/function.asp?m=getip")
        r = conn.getresponse()
        check("keep-alive after an answer in parts", r.status == 200 and r.read().strip() == b"127.0.0.1")
    finally:
        conn.close()
    data, closed = raw(port, b"GET /flush.asp?case=flush HTTP/1.0\r\nHost: x\r\n\r\n")
    check("Response.Flush to an HTTP/1.0 client: plain bytes, then the end of the connection",
          data.startswith(b"HTTP/1.0 200") and b"chunked" not in data and data.rstrip().endswith(b"second") and closed,
          data[-200:])


def test_server(port):
    f = request(port, "/server.asp").fields()
    expected = {
        "html": "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;",
        "url": "a+b%26c%3D%E4%B8%AD%2F",
        "map.root": winpath(SITE),
        "map.abs": winpath(SITE / "sub" / "target.asp"),
        "map.rel": winpath(SITE) + "\\x\\y.txt",
        "timeout": "90",
        "timeout.set": "30",
        "map.out.err": "5",
        "map.out": "",
        "create.err": "800401F3",
    }
    for name, value in expected.items():
        check(f"Server: {name}", f.get(name) == value, f"{f.get(name)!r}, expected {value!r}")


def session_cookie(answer):
    for v in answer.all("Set-Cookie"):
        m = re.match(r"(VEXLOSESSION=[0-9A-F]+);", v)
        if m:
            return m.group(1)
    return None


def test_session(port):
    a = request(port, "/function.asp?m=getip")
    check("Session: a page that never uses it makes none and sets no cookie", session_cookie(a) is None, a.headers)
    a = request(port, "/session.asp?op=set&v=%E5%80%BC")
    cookie = session_cookie(a)
    check("Session: a new session sets its cookie, HttpOnly",
          cookie is not None and any("HttpOnly" in v for v in a.all("Set-Cookie")), a.headers)
    first_id = a.fields().get("id")
    b = request(port, "/session.asp?op=get", headers={"Cookie": cookie or ""})
    f = b.fields()
    check("Session: values kept by cookie", f.get("v") == "值" and f.get("w") == "via contents", f)
    check("Session: SessionID stays", f.get("id") == first_id and (first_id or "").isdigit(), (first_id, f))
    check("Session: Timeout 20 minutes", f.get("timeout") == "20", f)
    check("Session: CodePage", f.get("codepage") == "65001", f)
    check("Session: a known session sets no new cookie", session_cookie(b) is None, b.headers)
    t = request(port, "/session.asp?op=timeout-object", headers={"Cookie": cookie or ""})
    check("Session.Timeout = an object whose default value reads Session.Timeout", t.status == 200 and
          t.fields().get("timeout") == "25", t.text())
    other = request(port, "/session.asp?op=get").fields()
    check("Session: another client does not see the values", other.get("v") == "" and other.get("id") != first_id,
          other)
    request(port, "/session.asp?op=abandon", headers={"Cookie": cookie or ""})
    c = request(port, "/session.asp?op=get", headers={"Cookie": cookie or ""})
    check("Session.Abandon: the values are gone and a new session begins",
          c.fields().get("v") == "" and c.fields().get("id") != first_id and session_cookie(c) is not None, c.text())
    f = request(port, "/session.asp?op=objects").fields()
    check("Session refuses an object", f.get("session.err") == "5" and "cannot hold an object" in
          f.get("session.desc", ""), f)
    check("Application refuses an object", f.get("application.err") == "5" and "cannot hold an object" in
          f.get("application.desc", ""), f)
    check("Session: nothing was stored", f.get("kept") == "Empty", f)


def test_session_turns(port):
    """Pages of one session run one at a time; pages of other sessions, and
    pages without session state, are not held up meanwhile."""
    first = request(port, "/turn.asp?op=add")
    cookie = {"Cookie": session_cookie(first) or ""}
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        got = list(pool.map(lambda _: request(port, "/turn.asp?op=add", headers=cookie).fields().get("n"), range(41)))
    numbers = sorted(int(n) for n in got if n and n.isdigit())
    check("Session: 42 pages of one session at once each add 1, none lost",
          first.fields().get("n") == "1" and numbers == list(range(2, 43)), (first.text(), got))
    holder = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT)
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        try:
            holder.request("GET", "/turn.asp?op=hold", headers=cookie)
            held = holder.getresponse()
            started = b""
            for _ in range(4):  # past the lines the directive and the include leave
                started = started or held.readline().strip()
            waiting = pool.submit(request, port, "/turn.asp?op=add", headers=cookie)
            begun = time.monotonic()
            other = request(port, "/turn.asp?op=add")
            free = request(port, "/turnfree.asp", headers=cookie)
            elapsed = time.monotonic() - begun
            was_waiting = not waiting.done()
            request(port, "/turnfree.asp?op=release")
            rest = held.read()
            after = waiting.result()
        finally:
            holder.close()
    check("Session: another session's page and a page without session state run while the session is in use",
          started == b"started" and other.fields().get("n") == "1" and free.fields().get("free") == "yes" and
          elapsed < 5, (started, other.text(), free.text(), elapsed))
    check("Session: a page without session state may not use Session", free.fields().get("session.err") == "80040E05",
          free.text())
    check("Session: a page of a session in use waits until the page before it ends",
          was_waiting and rest.split() == [b"n=42"] and after.fields().get("n") == "43", (was_waiting, rest,
                                                                                            after.text()))


def test_application(port):
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        hits = list(pool.map(lambda _: request(port, "/application.asp").fields().get("hits"), range(24)))
    numbers = sorted(int(h) for h in hits if h and h.isdigit())
    check("Application.Lock: 24 concurrent increments, none lost", numbers == list(range(1, 25)), hits)


def refusal():
    return pagehost.refusal(os.environ["VEXLO_HOME_URL"], os.environ["VEXLO_HOME_TEXT"])


def test_function(port):
    a = request(port, "/function.asp?m=chkrq")
    check("chkrq refuses a request without a referer", a.stripped() == refusal(), a.text())
    a = request(port, "/function.asp?m=chkrq", headers={"Referer": "http://attacker.example/form"})
    check("chkrq refuses a foreign referer", a.stripped() == refusal(), a.text())
    a = request(port, "/function.asp?m=chkrq", headers={"Referer": f"http://127.0.0.1:{port}/form.asp"})
    check("chkrq accepts a referer on the server's name", a.stripped() == "accepted", a.text())
    a = request(port, "/function.asp?m=getip")
    check("getIP without a forwarded header: the peer", a.stripped() == "127.0.0.1", a.text())
    a = request(port, "/function.asp?m=getip", headers={"X-Forwarded-For": "10.1.2.3, 10.0.0.1"})
    check("getIP with a forwarded header: its first address", a.stripped() == "10.1.2.3", a.text())
    a = request(port, "/function.asp?m=formatbody", "POST", form({"s": "<a>\r\nb&c"}), FORM)
    f = a.text()
    check("formatbody: encoded, line breaks as <br />", "result=&lt;a&gt;<br />b&amp;c\n" in f, f)
    check("formatbody: the variable left encoded", "after=&lt;a&gt;\r\nb&amp;c\n" in f, f)
    f = request(port, "/function.asp?m=checks").fields()
    expected = {"chkbool": "TF", "chkmoney": "TF", "ChkID": "TF", "ChkStr": "TF", "chkcn": "TF", "ChkNum": "TF",
                "ChkEmail": "TF"}
    for name, value in expected.items():
        check(f"{name} through Server.CreateObject", f.get(name) == value, f"{f.get(name)!r}, expected {value!r}")
    check("MakeRnd(6)", re.fullmatch(r"[A-Z0-9]{6}", f.get("MakeRnd", "")) is not None, f.get("MakeRnd"))
    check("makeCard(8)", re.fullmatch(r"[0-9]{8}", f.get("makeCard", "")) is not None, f.get("makeCard"))
    # ChkLen of GBK text: a page in code page 936 reading a GBK form, and one
    # in 65001 reading UTF-8; either way each Chinese character counts 2.
    text = " 张三ＡＢ "
    a = request(port, "/len936.asp", "POST", form({"s": text}, "gbk"), FORM)
    f = a.fields("gbk")
    check("ChkLen under 936: count", f.get("n") == "8", f)
    check("ChkLen under 936: the variable trimmed", f.get("s") == "[张三ＡＢ]", f)
    check("ChkLen under 936: a literal in the page's GBK text", f.get("literal") == "4", f)
    check("URLEncode under 936", f.get("url") == "%D6%D0", f)
    a = request(port, "/len65001.asp", "POST", form({"s": text}), FORM)
    f = a.fields()
    check("ChkLen under 65001: count", f.get("n") == "8", f)
    check("ChkLen under 65001: the variable trimmed", f.get("s") == "[张三ＡＢ]", f)
    check("URLEncode under 65001", f.get("url") == "%E4%B8%AD", f)


def test_jscript(port):
    a = request(port, "/jscript.asp?a=x")
    check("JScript page", a.status == 200 and a.stripped() == "a=x\nChkNum=true\nexpr=42", a.text())


def test_errors(port):
    a = request(port, "/error.asp")
    t = a.text("gbk")
    check("script error: status 500", a.status == 500, a.status)
    check("script error: the output so far, then the error block",
          t.startswith("\r\n\r\nbefore the error\n") or "before the error" in t.split("vexlo-error")[0], t)
    check("script error: page and line", "/error.asp, line 6" in t, t)
    check("script error: nothing after it ran", "after the error" not in t, t)
    a = request(port, "/errinclude.asp")
    t = a.text("gbk")
    check("script error in an include: its file and line", "/inc/raise.inc, line 3" in t, t)
    check("script error: number and description, HTML-encoded",
          "Error 5001" in t and "bad &lt;input&gt; &amp; &quot;quotes&quot;" in t and "<input>" not in t, t)
    a = request(port, "/compile.asp")
    t = a.text("gbk")
    check("compile error: 500 with the line", a.status == 500 and "/compile.asp, line 3" in t, (a.status, t))
    started = time.monotonic()
    a = request(port, "/timeout.asp")
    elapsed = time.monotonic() - started
    t = a.text("gbk")
    check("Server.ScriptTimeout stops a page with an error of its own",
          a.status == 500 and "looping" in t and "Server.ScriptTimeout (1 seconds)" in t and elapsed < 10,
          (a.status, elapsed, t))


def test_files(port):
    a = request(port, "/static.txt")
    check("static file", a.status == 200 and a.body == b"a static file\n" and a.header("Content-Type") == "text/plain",
          (a.status, a.body, a.headers))
    a = request(port, "/sub/style.css")
    check("static file type", a.status == 200 and a.header("Content-Type", ).startswith("text/css"), a.headers)
    a = request(port, "/static.txt", "HEAD")
    check("HEAD: length without a body", a.status == 200 and a.body == b"" and a.header("Content-Length") == "14",
          (a.status, a.body, a.headers))
    a = request(port, "/sub")
    check("a folder without its '/' is redirected", a.status == 301 and a.header("Location") == "/sub/", a.headers)
    for path in ["/inc/util.inc", "/INC/UTIL.INC", "/global.asa", "/inc/raise.inc"]:
        a = request(port, path)
        check(f"source never served: {path}", a.status == 404 and b"Sub Out" not in a.body and b"Err.Raise" not in
              a.body and b"runat" not in a.body, (a.status, a.body[:80]))
    a = request(port, "/error.asp")
    check("a page's source never served (the code of the failing line alone)", b"Dim x" not in a.body and
          b"<pre>x = 1 / 0</pre>" in a.body, a.body[:80])
    for path in ["/secret.txt", "/linked/secret.txt"]:
        a = request(port, path)
        check(f"a link leading outside the root is refused: {path}", a.status == 403 and
              b"SECRET" not in a.body, (a.status, a.body[:100]))
    a = request(port, "/linkinc.asp")
    check("an include through a link leading outside the root is an error", a.status == 500 and
          b"SECRET" not in a.body, (a.status, a.body[:300]))
    a = request(port, "/alias.txt")
    check("a link inside the root is served", a.status == 200 and a.body == b"a static file\n", (a.status, a.body))
    # Chinese file and folder names: Wine reads them in the locale's encoding.
    quote = urllib.parse.quote
    for path, want in [("/视频.asp", b"chinese page 2"), ("/视频/播放.asp", b"chinese folder page")]:
        a = request(port, quote(path))
        check(f"a page with a Chinese name: {path}", a.status == 200 and a.stripped().encode() == want,
              (a.status, a.body[:200]))
    a = request(port, quote("/视频/片头.mp4"))
    check("a media file with a Chinese name in a Chinese folder", a.status == 200 and
          a.body == b"not really a video\n" and a.header("Content-Type") == "video/mp4", (a.status, a.body[:200], a.headers))


# ------------------------------------------------------------------ bad input

BAD_PATHS = [
    "/../tests/server/run", "/%2e%2e/%2e%2e/etc/passwd", "/sub/..%2f..%2fetc/passwd", "/..%5c..%5cetc%5cpasswd",
    "/sub\\..\\static.txt", "/C:/windows/win.ini", "/Z:/etc/passwd", "/static.txt::$DATA", "/error.asp::$DATA",
    "/con", "/nul.txt", "/sub/aux.asp", "/static.txt.", "/static.txt%20", "/%00static.txt", "/%c0%ae%c0%ae/etc/passwd",
    "/nosuch.asp", "/nosuch.txt",
]


def test_bad_input(port):
    for path in BAD_PATHS:
        data, _ = raw(port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode("latin-1"))
        status = status_of(data)
        check(f"refused path {path}", status in (400, 403, 404) and b"root:" not in data and b"[fonts]" not in data
              and b"a static file" not in data, (status, data[:120]))
    for path in ["/nosuch.asp", "/nosuch.txt", "/sub/nosuch.asp"]:
        check(f"missing: {path} is 404", request(port, path).status == 404)
    cases = [
        ("malformed request line", b"GARBAGE\r\n\r\n", 400),
        ("malformed header", b"GET /static.txt HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400),
        ("another major version", b"GET /static.txt HTTP/9.9\r\nHost: x\r\n\r\n", 505),
        ("absolute target of another scheme", b"GET ftp://127.0.0.1/static.txt HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("bad content length", b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400),
        ("body over --max-body", b"POST /request.asp HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" %
         (MAX_BODY + 1), 413),
        ("chunked body over --max-body", b"POST /request.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
         + (b"8000\r\n" + b"a" * 0x8000 + b"\r\n") * 3 + b"0\r\n\r\n", 413),
        ("oversized headers", b"GET /static.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 40000 + b"\r\n\r\n", 431),
    ]
    for name, data, want in cases:
        got, closed = raw(port, data)
        check(f"bad input: {name} gets {want}", status_of(got) == want and closed, (status_of(got), closed, got[:100]))
    got, _ = raw(port, b"GET http://127.0.0.1/static.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    check("an absolute target is served by its path", status_of(got) == 200 and b"a static file" in got, got[:100])
    # Random bytes, and requests cut or corrupted at random places: each is
    # answered with a client error or dropped, and the host goes on.
    import random
    rng = random.Random(15)
    good = b"POST /request.asp?a=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" \
           b"Content-Length: 7\r\nCookie: k1=v\r\n\r\nname=n1"
    inputs = []
    for i in range(40):
        if i % 2 == 0:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300))) + b"\r\n\r\n"
        else:
            data = bytearray(good)
            for _ in range(rng.randrange(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            data = bytes(data[:rng.randrange(10, len(data) + 1)]) + b"\r\n\r\n"
        inputs.append(data)

    def judged(data):
        got, closed = raw(port, data, wait=READ_TIMEOUT + 5)
        status = status_of(got)
        # A cut body waits for the rest, then is dropped; a corrupted page name may still run a page.
        ok = (status is None and closed) or (status is not None and (status < 500 or b"vexlo-error" in got))
        return None if ok else (status, data[:60])

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        bad_statuses = [r for r in pool.map(judged, inputs) if r is not None]
    check("random and corrupted requests: answered or dropped, never a host failure", not bad_statuses, bad_statuses)
    # A client that stops halfway through its headers is dropped.
    started = time.monotonic()
    got, closed = raw(port, b"GET /static.txt HTTP/1.1\r\nHost: x\r\n", wait=READ_TIMEOUT + 8)
    elapsed = time.monotonic() - started
    check("a stalled client is dropped after --read-timeout", closed and got == b"" and
          READ_TIMEOUT - 0.5 <= elapsed <= READ_TIMEOUT + 5, (closed, got[:60], elapsed))
    # Two requests on one connection.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT)
    try:
        statuses = []
        for _ in range(2):
            conn.request("GET", "/function.asp?m=getip")
            r = conn.getresponse()
            r.read()
            statuses.append(r.status)
        check("keep-alive: two requests on one connection", statuses == [200, 200], statuses)
    finally:
        conn.close()
    check("the host still serves after every bad input", request(port, "/static.txt").status == 200)


def test_checker(port):
    """vexlo check names the file and line the host's error block names for
    a page with a deliberate error in an include (checked.asp)."""
    a = request(port, "/checked.asp")
    host = re.search(r"/inc/checked\.inc, line (\d+)", a.text())
    check("a deliberate error in an include: the host names its line", a.status == 500 and host is not None,
          (a.status, a.text()[-400:]))
    status, out = pagehost.wine(winpath(pagehost.env_path("VEXLO_CHECK_EXE")), "check", "--json", "--rule",
                                "unknown-member", winpath(SITE / "checked.asp"))
    try:
        found = json.loads(out[out.index("["):out.rindex("]") + 1])
    except ValueError:
        found = []
    lines = [f["line"] for f in found if f["file"].replace("\\", "/").endswith("inc/checked.inc")]
    check("vexlo check (Windows build) names the line the host names",
          status == 1 and host is not None and lines == [int(host.group(1))], (status, out, host and host.group(1)))


# ------------------------------------------------------------------ the command line

def run_exe(*args):
    return pagehost.wine(winpath(os.environ["VEXLO_SERVE_EXE"]), *args)


def test_command_line(busy_port):
    for args, word in [(["--threads", "0"], "--threads"), (["--listen", "localhost"], "--listen"),
                       (["--root", winpath(SITE / "no-such-folder")], "--root"), (["--max-body", "-1"], "--max-body"),
                       (["--bogus"], "--bogus")]:
        status, out = run_exe(*args)
        check(f"command line {' '.join(args)}: usage error", status == 2 and word in out and "usage:" in out,
              (status, out))
    status, out = run_exe("--root", winpath(SITE), "--listen", f"127.0.0.1:{busy_port}")
    check("a port already taken: a clear error, exit 1", status == 1 and "cannot listen" in out, (status, out))


# ------------------------------------------------------------------ runs

def cpu_seconds(pid):
    """The CPU time a process has used, all its threads, from /proc."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_stopped(host, status):
    """The checks of the main host's end: a clean exit, no module object left.
    Gives its log."""
    log = host.log_text()
    check("the host stops cleanly", status == 0, f"exit status {status}; log:\n{log[-2000:]}")
    check("no module object is alive at the end", pagehost.UNLOAD_LINE.search(log) is not None, log[-1000:])
    return log


def full():
    host = Host("host")
    try:
        port = host.port
        tally.run_to_end("test_command_line", test_command_line, port)
        for test in (test_request, test_response, test_flush, test_server, test_session, test_session_turns,
                     test_application, test_function,
                     test_jscript, test_errors, test_files, test_bad_input, test_checker):
            tally.run_to_end(test.__name__, test, port)  # a test that cannot finish is one failure
        import engine_errors  # pages of its own on this host
        engine_errors.run(sys.modules[__name__], host)
    finally:
        status = host.stop()
    log = check_stopped(host, status)
    errors = [line for line in log.splitlines() if " script error /error.asp line 6:" in line]
    check("one log line per script error", len(errors) == 2, errors)

    import page_limits  # hosts of its own: what a page and a client may not do
    page_limits.run(sys.modules[__name__])
    import caches  # hosts of their own: pages and classes kept, and changes seen
    caches.run(sys.modules[__name__])
    import streams  # a host of its own: output its clients do not take
    streams.run(sys.modules[__name__])
    import visitors  # a host of its own: what one visitor leaves for another, and for the log
    visitors.run(sys.modules[__name__])

    # A page that never calls its objects cannot be interrupted on every
    # engine: its worker is given up and replaced, the others go on.
    host = Host("hang", threads=2)
    try:
        started = time.monotonic()
        # Both workers at once: a VBScript loop, and a JScript one that
        # allocates all the while.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            hung = list(pool.map(lambda p: request(host.port, p), ["/hang.asp", "/hangjs.asp"]))
        elapsed = time.monotonic() - started
        check("pages that will not stop get 500 after their time limit", [a.status for a in hung] == [500, 500] and
              elapsed < 20, ([a.status for a in hung], elapsed))
        # Given up, they loop on in their engines until each is stopped where
        # it stands; from then on the host's CPU time stays flat.
        deadline = time.monotonic() + 10
        while host.log_text().count("uses no CPU") < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        before = cpu_seconds(host.proc.pid)
        time.sleep(2)
        used = cpu_seconds(host.proc.pid) - before
        check("given-up pages that loop are stopped: the host uses no CPU for them",
              host.log_text().count("uses no CPU") == 2 and used < 0.4, (used, host.log_text()[-800:]))
        check("the host serves on after giving up its workers", request(host.port, "/static.txt").status == 200 and
              request(host.port, "/function.asp?m=getip").stripped() == "127.0.0.1" and
              request(host.port, "/jscript.asp?a=x").stripped() == "a=x\nChkNum=true\nexpr=42")
        started = time.monotonic()
        a = request(host.port, "/application.asp")
        check("the Application.Lock of a page given up is given back", a.status == 200 and
              a.fields().get("hits") == "1" and time.monotonic() - started < 5, (a.status, a.text()))
    finally:
        status = host.stop()
    log = host.log_text()
    check("a host left with a page that would not stop says so and exits 1",
          status == 1 and "would not stop" in log, (status, log[-1000:]))
    http_limits.run(sys.modules[__name__])


def smoke():
    host = Host("host")
    try:
        f = request(host.port, "/function.asp?m=checks").fields()
        check("a page with vexlo.function", f.get("ChkNum") == "TF" and f.get("chkcn") == "TF", f)
        a = request(host.port, "/len65001.asp", "POST", form({"s": " 张三ＡＢ "}), FORM)
        check("ChkLen through the page", a.fields().get("n") == "8", a.text())
    finally:
        status = host.stop()
    check_stopped(host, status)


def main():
    global SITE
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["full", "smoke"], default="full")
    args = parser.parse_args()
    SITE = make_site(pathlib.Path(os.environ["VEXLO_SERVER_LOGS"]))
    started = time.monotonic()
    try:
        full() if args.mode == "full" else smoke()
    except Exception as e:
        check("the test run", False, repr(e))
    print(f"server: total {time.monotonic() - started:.1f} s")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
