<%@ Language="VBScript" CodePage="65001" %>
<%
' The status the query gives (s), then a body: a 204, 205 or 304 answer
' must carry none, whatever the page writes.
Response.Status = Request.QueryString("s")
Response.Write "FORGED"
Response.End
%>
