<%@ Language="VBScript" CodePage="65001" %>
<!--#include file="inc/util.inc"-->
<%
Dim k, v, s
For Each k In Split("REQUEST_METHOD HTTP_HOST HTTP_X_TEST_HEADER SERVER_NAME SERVER_PORT SERVER_PROTOCOL SERVER_SOFTWARE REMOTE_ADDR REMOTE_HOST REMOTE_PORT LOCAL_ADDR QUERY_STRING SCRIPT_NAME URL PATH_INFO PATH_TRANSLATED CONTENT_LENGTH CONTENT_TYPE HTTPS NO_SUCH_VARIABLE")
  Out "sv." & k, Request.ServerVariables(k)
Next
Out "sv.all_http.has_test", B(InStr(Request.ServerVariables("ALL_HTTP"), "HTTP_X_TEST_HEADER:") > 0)
Out "sv.all_raw.has_test", B(InStr(Request.ServerVariables("ALL_RAW"), "X-Test-Header:") > 0)
s = ""
For Each k In Request.ServerVariables
  If k = "HTTP_X_TEST_HEADER" Then s = "listed"
Next
Out "sv.each", s

Out "q.a", Request.QueryString("a")
Out "q.a.count", Request.QueryString("a").Count
Out "q.a.2", Request.QueryString("a")(2)
s = ""
For Each v In Request.QueryString("a")
  s = s & "[" & v & "]"
Next
Out "q.a.each", s
s = ""
For Each k In Request.QueryString
  s = s & "[" & k & "]"
Next
Out "q.keys", s
Out "q.count", Request.QueryString.Count
Out "q.missing", "<" & Request.QueryString("missing") & ">"
Out "q.missing.count", Request.QueryString("missing").Count
Out "q.all", Request.QueryString

Out "f.name", Request.Form("name")
Out "f.name.count", Request.Form("name").Count
s = ""
For Each k In Request.Form
  s = s & "[" & k & "=" & Request.Form(k) & "]"
Next
Out "f.each", s
Out "f.count", Request.Form.Count
If Request.Form("name").Count >= 3 Then
  Out "f.key2", Request.Form.Key(2)
  Out "f.1.2", Request.Form(1)(2)
  Out "f.nAmE.3", Request.Form("nAmE")(3)
End If
Out "sv.none.count", Request.ServerVariables("NO_SUCH_VARIABLE").Count

Out "c.k1", Request.Cookies("k1")
Out "c.k2", Request.Cookies("k2")
Out "c.count", Request.Cookies.Count

Out "r.a", Request("a")
Out "r.name", Request("name")
Out "r.k1", Request("k1")
Out "r.SERVER_NAME", Request("SERVER_NAME")
Out "total", Request.TotalBytes
%>
