<%@ Language="VBScript" CodePage="65001" %>
<%
' A redirect to an address of n characters.
Response.Redirect "/hostile/plain.txt?" & String(CLng(Request.QueryString("n")), "a")
%>
