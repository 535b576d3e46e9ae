<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Dim o, s
Set o = Server.CreateObject("vexlo.function")
s = Request.Form("s")
Out "n", o.ChkLen(s)
Out "s", "[" & s & "]"
Out "url", Server.URLEncode("中")
%>
