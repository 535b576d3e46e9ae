<%@ Language="VBScript" %>
<!--#include file="inc/util.inc"-->
<%
' Pages of one session: "add" reads Session("n"), works a moment, then
' writes it back one larger (two pages at once would lose one); "hold" runs
' until turnfree.asp lets it go.
Dim n, t
Select Case Request.QueryString("op")
Case "add"
  n = Session("n")
  t = Timer
  Do While Timer - t < 0.005 And Timer >= t
  Loop
  Session("n") = n + 1
  Out "n", Session("n")
Case "hold"
  Session("held") = 1
  Response.Write "started" & vbLf
  Response.Flush
  t = Timer
  Do While Application("turn.release") <> 1 And Timer - t < 20 And Timer >= t
    Response.Write ""
  Loop
  Out "n", Session("n")
End Select
%>
