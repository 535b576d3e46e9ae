<%@ Language="VBScript" CodePage="65001" %>
<%
' A failure whose text the visitor chooses: no class is registered under the
' name the query gives (p).
On Error Resume Next
Dim o
Set o = Server.CreateObject(Request.QueryString("p"))
Response.Write "err=" & Err.Number & vbLf & "desc=" & Err.Description & vbLf
%>
