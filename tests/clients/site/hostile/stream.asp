<%@ Language="VBScript" CodePage="65001" %>
<%
' Streams mib MiB, 64 KiB a write, with the buffer off.
Dim piece, i
Response.Buffer = False
piece = String(65536, "s")
For i = 1 To CLng(Request.QueryString("mib")) * 16
  Response.Write piece
Next
%>
