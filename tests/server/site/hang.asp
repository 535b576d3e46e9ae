<%@ Language="VBScript" %>
<%
Dim o
Server.ScriptTimeout = 1
Set o = Server.CreateObject("vexlo.function")
Application.Lock
Do
Loop
%>
