<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Dim x
Out "html", Server.HTMLEncode("<a href=""x"">&'</a>")
Out "url", Server.URLEncode("a b&c=中/")
Out "map.root", Server.MapPath("/")
Out "map.abs", Server.MapPath("/sub/target.asp")
Out "map.rel", Server.MapPath("x/y.txt")
Out "timeout", Server.ScriptTimeout
Server.ScriptTimeout = 30
Out "timeout.set", Server.ScriptTimeout
On Error Resume Next
x = Server.MapPath("/../../etc/passwd")
Out "map.out.err", Err.Number
Out "map.out", x
Err.Clear
Set x = Server.CreateObject("No.Such.Class")
Out "create.err", Hex(Err.Number)
%>
