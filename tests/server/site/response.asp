<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Select Case Request.QueryString("case")
Case "end"
  Response.Write "before"
  Response.End
  Response.Write "after"
Case "end-trapped"
  On Error Resume Next
  Response.Write "before"
  Response.End
  Response.Write "after"
  Session("after.end") = "ran"
Case "redirect"
  Response.Write "dropped"
  Response.Redirect "/sub/target.asp?x=1"
  Response.Write "after"
Case "clear"
  Response.Write "gone"
  Response.Clear
  Response.Write "kept"
Case "flush"
  Response.Write "a" & vbLf
  Response.Flush
  On Error Resume Next
  Response.AddHeader "X-Late", "1"
  Out "late.err", Err.Number
Case "headers"
  Response.ContentType = "text/csv"
  Response.Charset = "utf-8"
  Response.Status = "201 Made"
  Response.AddHeader "X-One", "1"
  Response.AddHeader "X-Two", "zwei"
  Response.Write "ok"
Case "inject"
  On Error Resume Next
  Response.AddHeader "X-Bad", "a" & vbCrLf & "Set-Cookie: evil=1"
  Out "inject.err", Err.Number
  Err.Clear
  Response.Status = "20x"
  Out "status.err", Err.Number
Case "cookies"
  Response.Cookies("k1") = "v 1;x"
  Response.Cookies("k1").Path = "/sub"
  Response.Cookies("k1").Expires = DateSerial(2030, 1, 2)
  Response.Cookies("k2") = "plain"
  Response.Write "ok"
Case "codepage"
  Response.CodePage = 936
  Response.Charset = "gbk"
  Response.Write "中文"
Case "props"
  Out "buffer", B(Response.Buffer)
  Out "contenttype", Response.ContentType
  Out "codepage", Response.CodePage
  Out "status", Response.Status
  Out "charset", "<" & Response.Charset & ">"
End Select
%>
