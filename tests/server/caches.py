"""What the page host keeps between requests, and how it notices a change:
parsed pages (a changed page or include is parsed again on its next
request; --page-cache 0 parses every time) and the class factories of each
worker (after regsvr32 of another copy of the module, the next page creates
its object from that copy).

Run from client.py's full(): run(client) starts the hosts it needs on
127.0.0.1, writes its pages into the served copy of the site (client.SITE),
and counts through client.check. Every request has a time limit and their
number is fixed.
"""

import os
import pathlib
import time

PAGE = """<%@ Language="VBScript" %>
<!--#include file="part.inc"-->
<% Response.Write "page=" & "{page}" & vbLf %>
"""
PART = """<% Response.Write "part=" & "{part}" & vbLf %>
"""
OLD = time.time() - 3600  # files older than any settling time


def write(path, text, mtime):
    path.write_text(text, encoding="utf-8")
    os.utime(path, (mtime, mtime))


def shown(c, port, path):
    a = c.request(port, path)
    if a.status != 200:
        return f"status {a.status}"
    f = a.fields()
    return f"{f.get('page')}/{f.get('part')}"


def test_pages(c, host, cached):
    """Each row changes one file after the page was served (and kept); the
    next request must show what the row expects."""
    folder = c.SITE / ("cache-on" if cached else "cache-off")
    folder.mkdir(exist_ok=True)
    page, part = folder / "page.asp", folder / "part.inc"
    path = f"/{folder.name}/page.asp"
    write(page, PAGE.format(page="p1"), OLD)
    write(part, PART.format(part="i1"), OLD)
    rows = [
        # what changes                                   the text after   cache on  cache off
        ("the page, a later time", page, PAGE.format(page="p2"), OLD + 10, "p2/i1", "p2/i1"),
        ("an include, a later time", part, PART.format(part="i2"), OLD + 10, "p2/i2", "p2/i2"),
        ("an include, new length, same time", part, PART.format(part="i3long"), OLD + 10, "p2/i3long", "p2/i3long"),
        # The cache is in use: same length, same time, the kept page stays.
        ("an include, same length, same time", part, PART.format(part="i4long"), OLD + 10, "p2/i3long",
         "p2/i4long"),
        ("an include, edited just now", part, PART.format(part="i5"), None, "p2/i5", "p2/i5"),
        ("the page, edited just now", page, PAGE.format(page="p6"), None, "p6/i5", "p6/i5"),
    ]
    for name, file, text, mtime, on, off in rows:
        before = shown(c, host.port, path)  # the page as it is now, kept
        write(file, text, mtime if mtime is not None else time.time())
        got = shown(c, host.port, path)
        want = on if cached else off
        c.check(f"page cache {'on' if cached else 'off'}: {name}", got == want, (before, got, want))
    part.unlink()
    a = c.request(host.port, path)
    c.check(f"page cache {'on' if cached else 'off'}: an include removed: the page fails", a.status == 500,
            (a.status, a.text()[:200]))


def patched_module(dll, dest, url):
    """A copy of the module whose credit line names another address of the
    same length: its chkrq answer tells which copy made the object."""
    data = dll.read_bytes()
    i = max(k for k, ch in enumerate(url) if ch.isalnum())
    other = url[:i] + ("x" if url[i] != "x" else "y") + url[i + 1:]
    old, new = url.encode("utf-16-le"), other.encode("utf-16-le")
    if data.count(old) == 0:
        return None, other
    dest.write_bytes(data.replace(old, new))
    return dest, other


def regsvr32(c, dll, *flags):
    return c.pagehost.wine("regsvr32", *flags, "/s", c.winpath(dll))[0] == 0


def test_registration(c, port):
    exe = pathlib.Path(os.environ["VEXLO_SERVE_EXE"])
    dll = exe.parent.parent / "component" / "vexlo.dll"
    url = os.environ["VEXLO_HOME_URL"]
    copy, other = patched_module(dll, pathlib.Path(os.environ["VEXLO_SERVER_LOGS"]) / "vexlo-copy.dll", url)
    if not c.check("the module holds its credit address as UTF-16", copy is not None, url):
        return

    def maker():
        a = c.request(port, "/function.asp?m=chkrq")
        if a.status != 200:
            return f"status {a.status}"
        return "copy" if f"href='{other}'" in a.text() else "module" if f"href='{url}'" in a.text() else a.text()

    try:
        c.check("the first page creates from the registered module", maker() == "module")
        c.check("a second page too, from the worker's factory", maker() == "module")
        c.check("regsvr32 of a copy", regsvr32(c, copy))
        c.check("after regsvr32 of a copy, the next page creates from the copy", maker() == "copy")
        c.check("regsvr32 /u of the copy", regsvr32(c, copy, "/u"))
        got = maker()
        c.check("after regsvr32 /u, the next page finds no class", got == "status 500", got)
    finally:
        registered = regsvr32(c, dll)
    c.check("regsvr32 of the module again", registered)
    c.check("the next page creates from the module again", maker() == "module")


def run(c):
    for cached, extra in ((True, []), (False, ["--page-cache", "0"])):
        # One worker: every page runs on the thread whose factories are kept.
        host = c.Host("caches" if cached else "no-cache", threads=1, extra=extra)
        try:
            test_pages(c, host, cached)
            if cached:
                test_registration(c, host.port)
        except Exception as e:
            c.check(f"caches (page cache {'on' if cached else 'off'}) ran to its end", False, repr(e))
        finally:
            status = host.stop()
        log = host.log_text()
        c.check(f"the {host.name} host stops cleanly", status == 0 and "S_FALSE" not in log,
                f"exit status {status}; log:\n{log[-2000:]}")
    status, out = c.run_exe("--page-cache", "x")
    c.check("command line --page-cache x: usage error", status == 2 and "--page-cache" in out, (status, out))
