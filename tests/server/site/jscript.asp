<%@ Language="JScript" %>
<%
var o = Server.CreateObject("vexlo.function");
Response.ContentType = "text/plain";
Response.Write("a=" + Request.QueryString("a") + "\n");
Response.Write("ChkNum=" + o.ChkNum("123") + "\n");
%>expr=<%= 6 * 7 %>
