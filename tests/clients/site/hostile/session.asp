<%@ Language="VBScript" CodePage="65001" %>
<%
' A page that keeps 1 KB in the visitor's session: every request without a
' cookie makes a session.
Session("v") = String(1024, "x")
Response.Write "ok"
%>
