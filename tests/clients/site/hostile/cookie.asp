<%@ Language="VBScript" CodePage="65001" %>
<%
' A cookie whose value is the query's q, as a page that remembers a choice
' does: the host must bound the header text a page can set.
Response.Cookies("x") = Request.QueryString("q")
Response.Write "ok"
%>
