<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Dim hits
Application.Lock
hits = Application("hits") + 1
Application("hits") = hits
Application.Unlock
Out "hits", hits
%>
