<%@ Language="VBScript" %>
<% Response.Write "target" %>
