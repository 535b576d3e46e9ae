<%@ Language="VBScript" CodePage="65001" %>
<%
' Runs for s seconds, then gives back the posted field x.
Dim t
t = Timer
Do While Timer - t < CDbl(Request.QueryString("s")) And Timer >= t
Loop
Response.Write "posted " & Request.Form("x")
%>
