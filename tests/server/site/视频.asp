<%@ Language="VBScript" %>
<% Response.Write "chinese page " & (1 + 1) %>
