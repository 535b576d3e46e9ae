<%@ Language="VBScript" %>
<%
Dim o
Server.ScriptTimeout = 1
Set o = Server.CreateObject("vexlo.function")
Response.Write "looping"
Do
  Response.Write ""
Loop
%>
