"""Errors and engine differences a page author meets, under Wine's engines:
each error has a number, a text and a line (the end of the page for a
compile error the engine places nowhere); the log says where Response.End
ended a page; the forms the README gives in place of what Wine's VBScript and
JScript lack do work, and what it says they lack does fail; a page may start
by including a file that starts with the directive. Run by client.py with its
main host; the pages are written into the served copy of the site.
"""

PAGES = {
    "div.asp": '<%\nResponse.Write "before"\nx = 1 / 0\n%>\n',
    "noendif.asp": "<%\nIf Request.QueryString(\"a\") = \"\" Then\n  x = 1\n%>\n<p>tail</p>\n",
    "plus.asp": "<%\na = 1 +\n%>\n",
    "explicit.asp": "<%\nOption Explicit\nDim a\nundeclared = 1\n%>\n",
    "jsargs.asp": '<%@ Language="JScript" %>\n<%\nvar o = Server.CreateObject("vexlo.function");\no.ChkNum();\n%>\n',
    "end.asp": '<%\nResponse.Write "a"\nResponse.End\nResponse.Write "b"\n%>\n',
    "endtrapped.asp": '<%\nOn Error Resume Next\nResponse.End\n%>\n',
    "guardtop.asp": '<%\nSet o = Server.CreateObject("vexlo.function")\no.chkrq\nResponse.Write "form"\n%>\n',
    # The page's directive at the head of an include on its first line.
    "head.inc": '<%@ Language="VBScript" CodePage="65001" %>\r\n',
    "headed.asp": '<!--#include file="head.inc"-->\r\n<% Response.Write "中文" & Len("中文") %>\r\n',
    # What Wine's VBScript lacks (each must fail with its number) and the forms that work.
    "vbforms.asp": """<%@ Language="VBScript" CodePage="65001" %>
<%
Sub Try(name, code)
  On Error Resume Next
  Dim r : r = Empty
  Select Case code
  Case "ChrW" : r = ChrW(20013)
  Case "AscW" : r = AscW("A")
  Case "Eval" : r = Eval("1")
  Case "Execute" : Execute "r = 1"
  Case "ExecuteGlobal" : ExecuteGlobal "r = 1"
  Case "GetRef" : Set r = GetRef("Try")
  Case "Join" : r = Join(Array("a", "b"), ",")
  Case "Filter" : r = Filter(Array("a", "b"), "a")(0)
  Case "DateDiff" : r = DateDiff("d", #2026-01-01#, #2026-01-03#)
  Case "DatePart" : r = DatePart("yyyy", #2026-01-01#)
  Case "Escape" : r = Escape("a b")
  Case "Unescape" : r = Unescape("a%20b")
  Case "Chr" : r = Chr(&HD6D0)
  Case "Ref" : r = "&#" & 20013 & ";"
  Case "Loop" : Dim a, i : a = Array("a", "b") : r = a(0) : For i = 1 To UBound(a) : r = r & "," & a(i) : Next
  Case "Days" : r = CLng(#2026-01-03# - #2026-01-01#)
  Case "Year" : r = Year(#2026-01-01#)
  Case "URLEncode" : r = Server.URLEncode("a b")
  Case "Less" : r = ("a" < "B")
  Case "StrComp" : r = StrComp("a", "B", vbBinaryCompare)
  End Select
  Response.Write name & "=" & Err.Number & "|" & r & vbLf
End Sub
For Each c In Array("ChrW", "AscW", "Eval", "Execute", "ExecuteGlobal", "GetRef", "Join", "Filter", "DateDiff", _
                    "DatePart", "Escape", "Unescape", "Chr", "Ref", "Loop", "Days", "Year", "URLEncode", "Less", "StrComp")
  Try c, c
Next
%>""",
    # JScript: Session and Application through Contents; no write-back.
    "jsforms.asp": """<%@ Language="JScript" CodePage="65001" %>
<%
function Try(name, f) {
  var r = "";
  try { r = f(); Response.Write(name + "=0|" + r + "\\n"); }
  catch (e) { Response.Write(name + "=" + (e.number & 0xFFFF) + "|\\n"); }
}
var o = Server.CreateObject("vexlo.function");
Try("SessionCall", function () { Session("x") = 1; return 1; });
Try("SessionRead", function () { return Session("x"); });
Try("ApplicationCall", function () { Application("y") = 1; return 1; });
Try("SessionContents", function () { Session.Contents("x") = "s"; return Session.Contents("x") + Session.Item("x"); });
Try("ApplicationContents", function () { Application.Contents("y") = "a"; return Application.Contents("y"); });
Try("ChkLen", function () { var nm = " 张三 "; var n = o.ChkLen(nm); return n + "[" + nm + "]"; });
Try("Trim", function () { var nm = " 张三 "; nm = nm.replace(/^ +| +$/g, ""); return o.ChkLen(nm) + "[" + nm + "]"; });
Try("formatbody", function () { var b = "<b>"; var r = o.formatbody(b); return r + "[" + b + "]"; });
Try("HTMLEncode", function () { var b = "<b>"; b = Server.HTMLEncode(b); return b; });
Try("FormMissing", function () { return String(Request.Form("zz")) + Request.Form("zz").Count; });
Try("getIP", function () { return o.getIP(); });
Try("Method", function () { return String(Request.ServerVariables("REQUEST_METHOD")) == "GET"; });
%>""",
}


def fields(answer):
    out = {}
    for line in answer.text().split("\n"):
        name, sep, value = line.partition("=")
        if sep:
            out[name.strip()] = value.strip()
    return out


def test_errors(c, port, host):
    a = c.request(port, "/errors/div.asp")
    t = a.text("gbk")
    c.check("1 / 0: number 11, its text and the line, the code for a local client",
            a.status == 500 and "/errors/div.asp, line 3" in t and "Error 11 (0x80020012)" in t and
            "Division by zero" in t and "<pre>x = 1 / 0</pre>" in t, t)
    a = c.request(port, "/errors/div.asp", source="127.0.0.2")
    c.check("a remote client sees neither the error nor the code", b"x = 1 / 0" not in a.body and
            b"Division" not in a.body, a.body[:300])
    a = c.request(port, "/errors/noendif.asp")
    t = a.text("gbk")
    c.check("If without End If: a syntax error at the page's last line, the end of the page",
            a.status == 500 and "/errors/noendif.asp, line 5 (the end of the page; still open: If from line 2)" in t and
            "Error 1002 (0x80004005)" in t and "Syntax error" in t, t)
    a = c.request(port, "/errors/plus.asp")
    t = a.text("gbk")
    c.check("a = 1 +: a syntax error with its line", "/errors/plus.asp, line 2" in t and "Syntax error" in t, t)
    a = c.request(port, "/errors/explicit.asp")
    t = a.text("gbk")
    c.check("an undeclared name under Option Explicit: 500, Variable is undefined",
            "/errors/explicit.asp, line 4" in t and "Error 500 (0x80004005)" in t and "Variable is undefined" in t, t)
    a = c.request(port, "/errors/jsargs.asp")
    t = a.text("gbk")
    c.check("a JScript call with too few arguments: 450 and its text",
            "/errors/jsargs.asp, line 4" in t and "Error 450 (0x8002000E)" in t and
            "Wrong number of arguments or invalid property assignment" in t, t)
    log = host.log_text()
    c.check("the log has the number, the text and the end of the page",
            " script error /errors/noendif.asp line 5 (the end of the page; still open: If from line 2): 1002 (0x80004005) Syntax error" in log,
            log[-1500:])


def test_ended(c, port, host):
    c.request(port, "/errors/end.asp")
    c.request(port, "/errors/endtrapped.asp")
    c.request(port, "/errors/guardtop.asp")
    c.request(port, "/errors/guardtop.asp", "POST", b"a=1", {"Content-Type": "application/x-www-form-urlencoded"})
    lines = host.log_text().splitlines()

    def line_of(path, method="GET"):
        found = [x for x in lines if f'"{method} {path}"' in x]
        return found[-1] if found else ""
    c.check("Response.End: the log line says so, with the page's line and code",
            "ended by Response.End at /errors/end.asp line 3 (at: Response.End)" in line_of("/errors/end.asp"),
            line_of("/errors/end.asp"))
    c.check("Response.End under On Error Resume Next: the page, without a line",
            "ended by Response.End in /errors/endtrapped.asp (no line" in line_of("/errors/endtrapped.asp"),
            line_of("/errors/endtrapped.asp"))
    c.check("chkrq on a plain visit: the log says to call it only where the page handles a post",
            "at /errors/guardtop.asp line 3 (at: o.chkrq); chkrq refuses a visit without a referer" in
            line_of("/errors/guardtop.asp") and "handles a post" in line_of("/errors/guardtop.asp"),
            line_of("/errors/guardtop.asp"))
    post = line_of("/errors/guardtop.asp", "POST")
    c.check("chkrq refusing a post: the line, no advice", "(at: o.chkrq)" in post and "handles a post" not in post,
            post)


def test_forms(c, port):
    a = c.request(port, "/errors/headed.asp")
    c.check("a page whose first line includes the directive: run in its code page",
            a.status == 200 and a.text().strip() == "中文2", (a.status, a.text()[:300]))
    f = fields(c.request(port, "/errors/vbforms.asp"))
    lacking = {"ChrW": "445", "AscW": "445", "Eval": "445", "Execute": "445", "ExecuteGlobal": "445", "GetRef": "445",
               "Join": "445", "Filter": "445", "DateDiff": "445", "DatePart": "445", "Escape": "445", "Unescape": "445"}
    for name, number in lacking.items():
        c.check(f"Wine's VBScript lacks {name} (error {number})", f.get(name, "").split("|")[0] == number, f.get(name))
    working = {"Chr": "0|中", "Ref": "0|&#20013;", "Loop": "0|a,b", "Days": "0|2", "Year": "0|2026",
               "URLEncode": "0|a+b", "StrComp": "0|1"}
    for name, value in working.items():
        c.check(f"under Wine's VBScript {name} works", f.get(name) == value, f.get(name))
    c.check("Wine's VBScript compares texts by collation: \"a\" < \"B\"", f.get("Less") == "0|真", f.get("Less"))
    f = fields(c.request(port, "/errors/jsforms.asp"))
    expected = {"SessionCall": "5008|", "SessionRead": "5007|", "ApplicationCall": "5008|",
                "SessionContents": "0|ss", "ApplicationContents": "0|a",
                "ChkLen": "0|4[ 张三 ]", "Trim": "0|4[张三]",
                "formatbody": "0|&lt;b&gt;[<b>]", "HTMLEncode": "0|&lt;b&gt;", "FormMissing": "0|undefined0",
                "getIP": "0|127.0.0.1", "Method": "0|true"}
    for name, value in expected.items():
        c.check(f"JScript under Wine: {name}", f.get(name) == value, f"{f.get(name)!r}, expected {value!r}")


def run(c, host):
    c.write_pages("errors", PAGES)
    c.tally.run_to_end("engine errors", test_errors, c, host.port, host)
    c.tally.run_to_end("pages ended", test_ended, c, host.port, host)
    c.tally.run_to_end("engine forms", test_forms, c, host.port)
