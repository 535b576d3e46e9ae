<%@ Language="VBScript" %>
<!--#include file="inc/util.inc"-->
<!--#include file="inc/raise.inc"-->
<%
Dim o
Set o = Server.CreateObject("vexlo.function")
Response.Write "shown"
RaiseFromInclude
%>
