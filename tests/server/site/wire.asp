<%@ Language="VBScript" %>
<%
Select Case Request.QueryString("case")
Case "status"
  ' A conditional GET: the status, then whatever the page goes on to write.
  Response.Status = Request.QueryString("s")
  Response.Write "forged body"
  If Request.QueryString("flush") = "1" Then Response.Flush
  Response.Write "more"
Case "header"
  Response.AddHeader "X-Big", String(CLng(Request.QueryString("n")), "a")
  If Request.QueryString("flush") = "1" Then Response.Flush
  Response.Write "header set"
Case "cookie"
  Response.Cookies("x") = Request.QueryString("q")
  Response.Write "cookie set"
Case "flushhang"
  ' Flushed, then never calls an object again: given up after its time limit.
  Server.ScriptTimeout = 1
  Response.Write "the first part"
  Response.Flush
  Do
  Loop
End Select
%>
