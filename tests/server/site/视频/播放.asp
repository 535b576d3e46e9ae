<%@ Language="VBScript" %>
<% Response.Write "chinese folder page" %>
