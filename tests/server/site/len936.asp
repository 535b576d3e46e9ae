<%@ Language="VBScript" CodePage="936" %>
<!--#include file="inc/util.inc"-->
<%
' This page is stored in GBK, the bytes of code page 936.
Dim o, s
Set o = Server.CreateObject("vexlo.function")
s = Request.Form("s")
Out "n", o.ChkLen(s)
Out "s", "[" & s & "]"
Out "literal", o.ChkLen("ÖÐÎÄ")
Out "url", Server.URLEncode("ÖÐ")
%>
