<%@ Language="VBScript" EnableSessionState=False %>
<!--#include file="inc/util.inc"-->
<%
' A page without session state: it never waits for its session's turn, and
' may not use Session.
On Error Resume Next
If Request.QueryString("op") = "release" Then Application("turn.release") = 1
Out "free", "yes"
n = Session("n")
Out "session.err", Hex(Err.Number)
%>
