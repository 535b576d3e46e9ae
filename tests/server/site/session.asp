<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
' An object whose default value reads the session: a page may hand one to Session.
Class Minutes
  Public Default Property Get Value
    Value = Session.Timeout + 5
  End Property
End Class

Dim o
Select Case Request.QueryString("op")
Case "set"
  Session("v") = Request.QueryString("v")
  Session.Contents("w") = "via contents"
  Out "id", Session.SessionID
Case "get"
  Out "v", Session("v")
  Out "w", Session("w")
  Out "id", Session.SessionID
  Out "timeout", Session.Timeout
  Out "codepage", Session.CodePage
Case "timeout-object"
  Server.ScriptTimeout = 5
  Set o = New Minutes
  Session.Timeout = o
  Out "timeout", Session.Timeout
Case "abandon"
  Session.Abandon
  Out "v", Session("v")
Case "objects"
  On Error Resume Next
  Set o = Server.CreateObject("vexlo.function")
  Set Session("o") = o
  Out "session.err", Err.Number
  Out "session.desc", Err.Description
  Err.Clear
  Set Application("o") = Request
  Out "application.err", Err.Number
  Out "application.desc", Err.Description
  Out "kept", TypeName(Session("o"))
End Select
%>
