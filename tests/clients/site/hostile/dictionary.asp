<%@ Language="VBScript" CodePage="65001" %>
<%
' A failure that brings no error object of its own: the dictionary's
' dispatch describes it with whatever the thread's error object says.
On Error Resume Next
Dim d
Set d = Server.CreateObject("Scripting.Dictionary")
d.Add "k", 1
d.Add "k", 2
Response.Write "err=" & Err.Number & vbLf & "desc=" & Err.Description & vbLf
%>
