<%@ Language="VBScript" %>
<!--#include file="inc/util.inc"-->
<p>the checker and the host name the same line</p>
<% Response.Write "before" %>
<!--#include file="inc/checked.inc"-->
