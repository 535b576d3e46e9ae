<%@ Language="VBScript" CodePage="65001" %>
<%
' The client's address as getIP finds it, next to the two server variables
' it reads, as plain text: one "NAME=VALUE" line each.
Response.Charset = "utf-8"
Response.ContentType = "text/plain"
Dim o
Set o = Server.CreateObject("vexlo.function")
Response.Write "getIP=" & o.getIP() & vbLf
Response.Write "HTTP_X_FORWARDED_FOR=" & Request.ServerVariables("HTTP_X_FORWARDED_FOR") & vbLf
Response.Write "REMOTE_ADDR=" & Request.ServerVariables("REMOTE_ADDR") & vbLf
Response.Write "SERVER_NAME=" & Request.ServerVariables("SERVER_NAME") & vbLf
%>
