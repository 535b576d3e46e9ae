<%@ Language="VBScript" CodePage="65001" %>
<%
' One visit: the port of the host that answers it, the session's identifier
' and the visits it has counted, and the client's address as getIP finds it,
' as plain text: one "NAME=VALUE" line each.
Response.Charset = "utf-8"
Response.ContentType = "text/plain"
Session("visits") = Session("visits") + 1
Dim o
Set o = Server.CreateObject("vexlo.function")
Response.Write "host=" & Request.ServerVariables("SERVER_PORT") & vbLf
Response.Write "session=" & Session.SessionID & vbLf
Response.Write "visits=" & Session("visits") & vbLf
Response.Write "getIP=" & o.getIP() & vbLf
%>
