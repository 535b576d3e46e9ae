<%@ Language="VBScript" CodePage="65001" %>
<%
Response.ContentType = "text/plain"
Select Case Request.QueryString("case")
Case "flush"
  Response.Write "first" & vbLf
  Response.Flush
  Response.Write "second" & vbLf
Case "unbuffered"
  Response.Buffer = False
  Response.Write "one" & vbLf
  Response.Write "two" & vbLf
Case "error"
  Response.Write "shown" & vbLf
  Response.Flush
  Dim x
  x = 1 / 0
Case "slow"
  ' The first part arrives while the page still runs, until its time limit.
  Server.ScriptTimeout = 2
  Response.Write "early" & vbLf
  Response.Flush
  Do
    Response.Write ""
  Loop
End Select
%>
