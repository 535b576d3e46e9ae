<%@ Language="VBScript" %>
<%
Function Depth(n)
  If n > 0 Then
    Depth = Depth(n - 1) + 1
  Else
    Depth = 0
  End If
End Function
Response.Write "depth=" & Depth(CLng(Request.QueryString("n")))
%>
