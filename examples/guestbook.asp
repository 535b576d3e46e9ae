<%@ Language="VBScript" CodePage="65001" %>
<% Option Explicit %>
<%
' guestbook.asp: the post handler of a guestbook, with vexlo.function.
' The form posts name, email and msg to this page.
Response.Charset = "utf-8"

Dim o, ip, name, email, msg, body, code, problem
Set o = Server.CreateObject("vexlo.function")

' A post must come from a page of this site. Otherwise chkrq writes its
' warning and the credit line, ends the response, and nothing below runs.
o.chkrq

' The visitor's address, also when the site sits behind a proxy.
ip = o.getIP()

name = Request.Form("name")
email = Request.Form("email")
msg = Request.Form("msg")

' ChkLen trims name in place and counts each Chinese character twice, as
' the database field does: 20 is ten Chinese characters.
Dim size
size = o.ChkLen(name)
If size = 0 Or size > 20 Then
  problem = "请填写姓名（最多十个汉字）"
ElseIf Not o.ChkEmail(email) Then
  problem = "电子邮件地址不正确"
ElseIf Len(msg) = 0 Then
  problem = "请填写留言"
End If

If problem <> "" Then
  Response.Write "<p>" & Server.HTMLEncode(problem) & "</p>"
  Response.End
End If

' formatbody leaves msg HTML-encoded and returns it with <br /> for each
' line break, ready for the page.
body = o.formatbody(msg)

' A verification code the visitor types to confirm the entry.
code = o.MakeRnd(6)
Session("guestbook.code") = code
%>
<p>谢谢，<%= Server.HTMLEncode(name) %>（<%= ip %>）！</p>
<div class="message"><%= body %></div>
<p>确认码：<strong><%= code %></strong></p>
<%
Set o = Nothing
%>
