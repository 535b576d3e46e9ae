<%@ Language="VBScript" %>
<%
If Then
%>
