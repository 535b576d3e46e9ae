<%@ Language="VBScript" CodePage="65001" %>
<%
' Counts its runs, then runs for half a second.
Dim t
Application.Lock
Application("slow.runs") = Application("slow.runs") + 1
Application.Unlock
t = Timer
Do While Timer - t < 0.5 And Timer >= t
Loop
Response.Write "ok"
%>
