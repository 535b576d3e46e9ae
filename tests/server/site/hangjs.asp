<%@ Language="JScript" %>
<%
// Never stops, and makes a new text each time round: the engine calls into
// the system's allocator all the while.
Server.ScriptTimeout = 1;
var s = "", i = 0;
for (;;) {
  s = "x" + (i++ % 1000);
}
%>
