<%@ Language="VBScript" CodePage="65001" %>
<%
' A header named and valued by the query (n, v), or of n characters when
' only a length is given, then the answer flushed.
If Request.QueryString("v") <> "" Then
  Response.AddHeader Request.QueryString("n"), Request.QueryString("v")
Else
  Response.AddHeader "X-Long", String(CLng(Request.QueryString("n")), "a")
End If
Response.Flush
Response.Write "ok"
%>
