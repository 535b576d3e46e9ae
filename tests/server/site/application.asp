<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Application.Lock
Application("hits") = Application("hits") + 1
Application.Unlock
Out "hits", Application("hits")
%>
