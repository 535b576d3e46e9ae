<%@ Language="VBScript" %>
<!--#include file="inc/util.inc"-->
<%
Response.Write "before the error" & vbLf
Dim x
x = 1 / 0
Response.Write "after the error"
%>
