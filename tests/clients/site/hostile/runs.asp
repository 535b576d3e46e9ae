<%@ Language="VBScript" CodePage="65001" %>
<% Response.Write "runs=" & Application("slow.runs") %>
