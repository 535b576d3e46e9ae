<%@ Language="VBScript" CodePage="65001" %>
<% Option Explicit %>
<%
' guestbook.asp: a guestbook page with vexlo.function. A GET shows the
' form; the form posts name, email and msg back to this page, whose post
' handler checks them and shows the message, or asks again.
Response.Charset = "utf-8"

Dim o, ip, name, email, msg, measured, body, code, problem, size
Set o = Server.CreateObject("vexlo.function")

If Request.ServerVariables("REQUEST_METHOD") = "POST" Then
  ' A post must come from a page of this site. Otherwise chkrq writes its
  ' warning and the credit line, ends the response, and nothing below runs;
  ' so it comes before the page writes anything.
  o.chkrq

  ' The visitor's address, also when the site sits behind a proxy.
  ip = o.getIP()

  name = Request.Form("name")
  email = Request.Form("email")
  msg = Request.Form("msg")

  ' ChkLen counts with 16-bit integers: a text far longer than its field is
  ' refused before it is measured.
  If Len(name) > 100 Then
    problem = "姓名太长"
  Else
    ' ChkLen trims name in place and counts each Chinese character twice,
    ' as the database field does: 20 is ten Chinese characters.
    size = o.ChkLen(name)
    If size = 0 Or size > 20 Then
      problem = "请填写姓名（最多十个汉字）"
    ElseIf Not o.ChkEmail(email) Then
      problem = "电子邮件地址不正确"
    ElseIf Len(msg) = 0 Then
      problem = "请填写留言"
    ElseIf Len(msg) > 16000 Then
      problem = "留言太长（最多一万六千字）"
    Else
      ' The message field holds 32,000 bytes; measured on a copy, so the
      ' message is shown as it was typed.
      measured = msg
      If o.ChkLen(measured) > 32000 Then problem = "留言太长（最多一万六千字）"
    End If
  End If

  If problem = "" Then
    ' formatbody leaves msg HTML-encoded and returns it with <br /> for each
    ' line break, ready for the page.
    body = o.formatbody(msg)

    ' A verification code the visitor types to confirm the entry.
    code = o.MakeRnd(6)
    Session("guestbook.code") = code
  End If
End If
%>
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>留言板</title></head>
<body>
<h1>留言板</h1>
<% If problem <> "" Then %>
<p class="problem"><%= Server.HTMLEncode(problem) %></p>
<% End If %>
<% If code <> "" Then %>
<p>谢谢，<%= Server.HTMLEncode(name) %>（<%= ip %>）！</p>
<div class="message"><%= body %></div>
<p>确认码：<strong><%= code %></strong></p>
<% Else %>
<form method="post" action="guestbook.asp">
<p><label>姓名 <input name="name" maxlength="20" value="<%= Server.HTMLEncode(name) %>"></label></p>
<p><label>电子邮件 <input name="email" maxlength="60" value="<%= Server.HTMLEncode(email) %>"></label></p>
<p><label>留言<br><textarea name="msg" rows="6" cols="50"><%= Server.HTMLEncode(msg) %></textarea></label></p>
<p><button type="submit">提交</button></p>
</form>
<% End If %>
</body>
</html>
<%
Set o = Nothing
%>
