<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Dim o, s, r, n
Set o = Server.CreateObject("vexlo.function")
Select Case Request.QueryString("m")
Case "chkrq"
  o.chkrq
  Response.Write "accepted"
Case "getip"
  Response.Write o.getIP()
Case "formatbody"
  s = Request.Form("s")
  r = o.formatbody(s)
  Out "result", r
  Out "after", s
Case "checks"
  Out "chkbool", B(o.chkbool("true")) & B(o.chkbool("maybe"))
  Out "chkmoney", B(o.chkmoney("12.50")) & B(o.chkmoney("12,5x"))
  Out "ChkID", B(o.ChkID("abc_123")) & B(o.ChkID("_abc"))
  Out "ChkStr", B(o.ChkStr("abc")) & B(o.ChkStr("a-b"))
  s = "中文"
  Out "chkcn", B(o.chkcn(s)) & B(o.chkcn("中a"))
  Out "ChkNum", B(o.ChkNum("007")) & B(o.ChkNum("7a"))
  s = "a.b@c.cn"
  Out "ChkEmail", B(o.ChkEmail(s)) & B(o.ChkEmail("a@"))
  n = 6
  Out "MakeRnd", o.MakeRnd(n)
  n = 8
  Out "makeCard", o.makeCard(n)
End Select
%>
