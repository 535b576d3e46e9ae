<%@ Language="VBScript" CodePage="65001" %>
<%
' A cookie whose Path comes from the query (p).
Response.Cookies("x") = "1"
Response.Cookies("x").Path = Request.QueryString("p")
Response.Write "ok"
%>
