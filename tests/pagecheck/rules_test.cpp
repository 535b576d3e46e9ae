// Each rule on small pages: found where it applies, at the exact file, line
// and column (inside includes too), and silent on the nearest correct form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site.h"
#include "vexlo/pagecheck/check.h"

namespace vexlo::pagecheck {
namespace {

namespace fs = std::filesystem;

using test::SiteFile;

struct Case {
  const char* name;
  std::vector<SiteFile> files;        // the first is the page
  std::vector<std::string> expected;  // "file:line:column:rule", in order
};

constexpr const char* kMake = "Set o = Server.CreateObject(\"vexlo.function\")\n";
constexpr const char* kMakeJs = "var o = Server.CreateObject(\"vexlo.function\");\n";

// Makes paths relative to the temporary site, so expectations do not depend on where it was
// created. A finding without a message fails here, whatever the table expects.
std::vector<std::string> Found(const Case& c, const CheckOptions& options = {}) {
  test::TempSite site;
  std::vector<std::string> out;
  for (const Finding& f : CheckPage(site.root(), site.WritePage(c.files), options)) {
    out.push_back(site.Relative(f.file) + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ":" + f.rule);
    EXPECT_FALSE(f.message.empty()) << c.name;
  }
  return out;
}

// Compares whole lists, so an extra finding from another rule fails a case as well, and an empty
// list demands silence from every rule that runs by default.
void Expect(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Found(c), c.expected) << c.name;
}

std::string Vb(std::string code) { return "<%\n" + std::string(kMake) + code + "\n%>"; }
std::string Js(std::string code) { return "<%@ LANGUAGE=\"JScript\" %><%\n" + std::string(kMakeJs) + code + "\n%>"; }

// These methods assign to their argument, so the finding marks an argument that is an expression,
// parenthesised or computed, at its first character. A computed one counts only if the same
// expression is read again on the same path. The case with plain variables still expects a
// finding, but from guard-on-get for its last line.
TEST(Rules, LostWriteBack) {
  Expect({
      {"by value in parentheses", {{"a.asp", Vb("n = o.ChkLen((s))")}}, {"a.asp:3:14:lost-write-back"}},
      {"statement form with a space", {{"a.asp", Vb("o.formatbody (s)")}}, {"a.asp:3:14:lost-write-back"}},
      {"expression used again",
       {{"a.asp", Vb("n = o.ChkLen(Request.Form(\"name\"))\nSave Request.Form(\"name\")")}},
       {"a.asp:3:14:lost-write-back"}},
      {"Trim(x) used again", {{"a.asp", Vb("n = o.ChkLen(Trim(x))\ny = Trim(x)")}}, {"a.asp:3:14:lost-write-back"}},
      {"in an include, at its own line",
       {{"a.asp", "<!--#include file=\"inc/b.inc\"-->"}, {"inc/b.inc", "\n\n" + Vb("  o.formatbody ( s )")}},
       {"inc/b.inc:5:16:lost-write-back"}},
      // A statement's parentheses are its argument's, with a space or without.
      {"statement form without a space", {{"a.asp", Vb("o.ChkLen(s)")}}, {"a.asp:3:9:lost-write-back"}},
      {"the variable form",
       {{"a.asp", Vb("n = o.ChkLen(s)\no.formatbody s\nCall o.ChkLen(s)\no.chkrq()")}},
       {"a.asp:6:3:guard-on-get"}},
      {"an expression not used again", {{"a.asp", Vb("n = o.ChkLen(Request.Form(\"name\"))")}}, {}},
      {"an expression used again only in another branch",
       {{"a.asp", Vb("If a Then\nn = o.ChkLen(Trim(x))\nElse\ny = Trim(x)\nEnd If")}},
       {}},
      {"a method that does not assign", {{"a.asp", Vb("b = o.ChkNum((s))")}}, {}},
  });
}

// Here even a plain variable is reported, provided its old value is read later. Assigning to it
// first, or storing the call's result in it, ends the concern.
TEST(Rules, JScriptWriteBack) {
  Expect({
      {"used afterwards", {{"a.asp", Js("var n = o.ChkLen(nm);\nSave(nm);")}}, {"a.asp:3:18:jscript-write-back"}},
      {"formatbody then written",
       {{"a.asp", Js("var b = o.formatbody(msg);\nResponse.Write(msg);")}},
       {"a.asp:3:22:jscript-write-back"}},
      {"not used again", {{"a.asp", Js("var n = o.ChkLen(nm);")}}, {}},
      {"assigned anew before its next use", {{"a.asp", Js("var n = o.ChkLen(nm);\nnm = nm.substr(0, 20);")}}, {}},
      {"the result kept in the variable", {{"a.asp", Js("msg = o.formatbody(msg);\nResponse.Write(msg);")}}, {}},
  });
}

// formatbody leaves its argument encoded, so encoding either the argument or the result again
// would turn "&amp;" into "&amp;amp;". The second encoding is the one reported, at its argument. A
// new assignment in between or a separate branch clears it.
TEST(Rules, DoubleEncode) {
  Expect({
      {"formatbody twice", {{"a.asp", Vb("r = o.formatbody(s)\nr2 = o.formatbody(s)")}}, {"a.asp:4:19:double-encode"}},
      {"HTMLEncode of the result",
       {{"a.asp", Vb("r = o.formatbody(s)\nResponse.Write Server.HTMLEncode(r)")}},
       {"a.asp:4:34:double-encode"}},
      {"JScript result encoded again",
       {{"a.asp", Js("var r = o.formatbody(s);\nResponse.Write(Server.HTMLEncode(r));")}},
       {"a.asp:4:34:double-encode"}},
      {"assigned anew in between",
       {{"a.asp", Vb("r = o.formatbody(s)\ns = Request.Form(\"s\")\nr2 = o.formatbody(s)")}},
       {}},
      {"once", {{"a.asp", Vb("r = o.formatbody(s)\nt = Server.HTMLEncode(u)")}}, {}},
      {"the other branch",
       {{"a.asp", Vb("If p Then\nr = o.formatbody(s)\nElse\nt = Server.HTMLEncode(s)\nEnd If")}},
       {}},
  });
}

TEST(Rules, GuardOnGet) {
  Expect({
      {"at the top", {{"a.asp", Vb("o.chkrq")}}, {"a.asp:3:3:guard-on-get"}},
      {"in a branch on the query",
       {{"a.asp", Vb("If Request.QueryString(\"a\") = \"1\" Then o.chkrq")}},
       {"a.asp:3:42:guard-on-get"}},
      {"JScript at the top", {{"a.asp", Js("o.chkrq();")}}, {"a.asp:3:3:guard-on-get"}},
      {"a Sub called on every request", {{"a.asp", Vb("Sub G\no.chkrq\nEnd Sub\nG")}}, {"a.asp:4:3:guard-on-get"}},
      {"post only",
       {{"a.asp", Vb("If Request.ServerVariables(\"REQUEST_METHOD\") = \"POST\" Then\n  o.chkrq\nEnd If")}},
       {}},
      {"single-line post test", {{"a.asp", Vb("If Request.Form.Count > 0 Then o.chkrq")}}, {}},
      {"Else of a GET test",
       {{"a.asp", Vb("If Request.ServerVariables(\"REQUEST_METHOD\") = \"GET\" Then\nx = 1\nElse\no.chkrq\nEnd If")}},
       {}},
      {"a Case of the method",
       {{"a.asp", Vb("Select Case Request.ServerVariables(\"REQUEST_METHOD\")\nCase \"POST\"\no.chkrq\nEnd Select")}},
       {}},
      {"after a GET that ends", {{"a.asp", Vb("If Request.TotalBytes = 0 Then Response.End\no.chkrq")}}, {}},
      {"a Sub called only for posts",
       {{"a.asp", Vb("Sub G\no.chkrq\nEnd Sub\nIf Request.Form(\"a\") <> \"\" Then G")}},
       {}},
      {"JScript post only",
       {{"a.asp", Js("if (Request.ServerVariables(\"REQUEST_METHOD\") == \"POST\") {\n  o.chkrq();\n}")}},
       {}},
  });
}

TEST(Rules, GuardAfterOutput) {
  // This prefix is 31 characters long and keeps guard-on-get quiet, so the method name after "o."
  // lands in column 34.
  const std::string post = "If Request.Form.Count > 0 Then ";
  Expect({
      {"unbuffered",
       {{"a.asp", "<% Response.Buffer = False %><p>hi</p>\n" + Vb(post + "o.chkrq")}},
       {"a.asp:4:34:guard-after-output"}},
      {"flushed",
       {{"a.asp", Vb("Response.Write \"a\"\nResponse.Flush\n" + post + "o.chkrq")}},
       {"a.asp:5:34:guard-after-output"}},
      {"buffered: a note", {{"a.asp", "<p>hi</p>" + Vb(post + "o.chkrq")}}, {"a.asp:3:34:guard-after-output"}},
      {"after an expression", {{"a.asp", "<%= 1 %>" + Vb(post + "o.chkrq")}}, {"a.asp:3:34:guard-after-output"}},
      {"before any output", {{"a.asp", "\n" + Vb(post + "o.chkrq\nResponse.Write \"x\"") + "<p>hi</p>"}}, {}},
      {"output only in another branch", {{"a.asp", Vb("If a Then Response.Write \"x\"\n" + post + "o.chkrq")}}, {}},
  });
}

// The finding sits at the first non-ASCII byte of the file holding it, even when the page that
// includes it sets the code page. A byte-order mark counts as declaring UTF-8, for included files
// too, while GBK bytes with no declaration are accepted.
TEST(Rules, CodePage) {
  // Written as bytes so that the encoding of this source file cannot change them: three per
  // character in UTF-8, two in GBK.
  const std::string utf8 = "\xE5\xBC\xA0\xE4\xB8\x89\xE4\xB8\xB0";  // 张三丰
  const std::string gbk = "\xD5\xC5\xC8\xFD\xB7\xE1";               // 张三丰
  Expect({
      {"UTF-8 without a directive", {{"a.asp", "<p>\n  " + utf8 + "</p>"}}, {"a.asp:2:3:code-page"}},
      {"65001 on GBK", {{"a.asp", "<%@ CODEPAGE=65001 %>\n<p>" + gbk + "</p>"}}, {"a.asp:2:4:code-page"}},
      {"936 on UTF-8", {{"a.asp", "<%@ CODEPAGE=936 %>\n" + utf8}}, {"a.asp:2:1:code-page"}},
      {"an include in UTF-8",
       {{"a.asp", "<!--#include file=\"b.inc\"-->"}, {"b.inc", "x\n" + utf8}},
       {"b.inc:2:1:code-page"}},
      {"a GBK include of a page with a byte-order mark",
       {{"a.asp", "\xEF\xBB\xBF<!--#include file=\"b.inc\"-->"}, {"b.inc", gbk}},
       {"b.inc:1:1:code-page"}},
      {"UTF-8 with its directive", {{"a.asp", "<%@ CODEPAGE=65001 %>\n" + utf8}}, {}},
      {"UTF-8 with a byte-order mark", {{"a.asp", "\xEF\xBB\xBF" + utf8}}, {}},
      {"GBK without a directive", {{"a.asp", gbk}}, {}},
  });
}

// The position is that of the Session or Application target, after Set where there is one. The
// second case also shows that the object's name is matched in any letter case.
TEST(Rules, ObjectInState) {
  Expect({
      {"in Session", {{"a.asp", Vb("Set Session(\"o\") = o")}}, {"a.asp:3:5:object-in-state"}},
      {"made into Application",
       {{"a.asp", Vb("Set Application.Contents(\"o\") = Server.CreateObject(\"VEXLO.Function\")")}},
       {"a.asp:3:5:object-in-state"}},
      {"JScript Session", {{"a.asp", Js("Session(\"o\") = o;")}}, {"a.asp:3:1:object-in-state"}},
      {"a text in Session", {{"a.asp", Vb("Session(\"code\") = o.MakeRnd(6)")}}, {}},
  });
}

// Creating the object this way is not reported by itself; the finding falls on the first member
// that needs the page, so a ChkNum call alone stays silent.
TEST(Rules, UnboundObject) {
  Expect({
      {"CreateObject",
       {{"a.asp", "<%\nSet p = CreateObject(\"vexlo.function\")\nip = p.getIP()\n%>"}},
       {"a.asp:3:8:unbound-object"}},
      {"new ActiveXObject",
       {{"a.asp", "<%@ LANGUAGE=JScript %><%\nvar p = new ActiveXObject(\"vexlo.function\");\np.formatbody(s);\n%>"}},
       {"a.asp:3:3:unbound-object"}},
      {"a method without the page",
       {{"a.asp", "<%\nSet p = CreateObject(\"vexlo.function\")\nb = p.ChkNum(\"1\")\n%>"}},
       {}},
      {"Server.CreateObject", {{"a.asp", Vb("ip = o.getIP()")}}, {}},
  });
}

// Checks apply just to variables known to hold the object, which is why other.Foo passes. That
// knowledge carries into With blocks and from a page into its includes.
TEST(Rules, MembersAndArguments) {
  Expect({
      {"unknown member", {{"a.asp", Vb("n = o.ChkLenn(s)")}}, {"a.asp:3:7:unknown-member"}},
      {"in a With block", {{"a.asp", Vb("With o\n  .NoSuch\nEnd With")}}, {"a.asp:4:4:unknown-member"}},
      {"too many", {{"a.asp", Vb("n = o.ChkLen(a, b)")}}, {"a.asp:3:7:argument-count"}},
      {"none given", {{"a.asp", Vb("o.ChkLen")}}, {"a.asp:3:3:argument-count"}},
      {"an argument to getIP", {{"a.asp", Js("var ip = o.getIP(1);")}}, {"a.asp:3:12:argument-count"}},
      {"in an include",
       {{"a.asp", "<% Set o = Server.CreateObject(\"vexlo.function\") %><!--#include file=\"b.inc\"-->"},
        {"b.inc", "<p>\n<% x = o.makecard %>"}},
       {"b.inc:2:10:argument-count"}},
      {"right names in any letter case",
       {{"a.asp", Vb("n = o.CHKLEN(s)\nip = o.GetIp\nWith o\n  b = .ChkNum(\"1\")\nEnd With\nx = other.Foo(1, 2)")}},
       {}},
  });
}

// The column is where the output expression starts, so the unquoted case points at "o" in column
// 20 and not at the method name.
TEST(Rules, EncodeInAttribute) {
  Expect({
      {"in a value",
       {{"a.asp", Vb("r = o.formatbody(s)") + "<input value=\"<%= r %>\">"}},
       {"a.asp:4:21:encode-in-attribute"}},
      {"unquoted",
       {{"a.asp", Vb("r = o.formatbody(s)") + "<input value=<%= o.formatbody(t) %>>"}},
       {"a.asp:4:20:encode-in-attribute"}},
      {"in the body", {{"a.asp", Vb("r = o.formatbody(s)") + "<div class=\"m\"><%= r %></div>"}}, {}},
      {"HTMLEncode in a value",
       {{"a.asp", Vb("r = o.formatbody(s)") + "<input value=\"<%= Server.HTMLEncode(t) %>\">"}},
       {}},
  });
}

// Failures to read the page and blocks left open share one rule name, and each is placed at the
// construct that begins the problem.
TEST(Rules, PageErrorsAndOpenBlocks) {
  Expect({
      {"a block without its end", {{"a.asp", "<p>\n<% x = 1"}}, {"a.asp:2:1:page"}},
      {"a missing include", {{"a.asp", "\n<!--#include file=\"none.inc\"-->"}}, {"a.asp:2:1:page"}},
      {"an If left open", {{"a.asp", "<% If a Then %>\n<p>"}}, {"a.asp:1:4:page"}},
  });
}

// An ignore comment silences just the rules it names, so the second case still reports
// guard-on-get.
TEST(Rules, IgnoreCommentsAndOptions) {
  Expect({
      {"silenced on its line", {{"a.asp", Vb("o.chkrq ' vexlo-check: ignore guard-on-get")}}, {}},
      {"another rule stays", {{"a.asp", Vb("o.chkrq ' vexlo-check: ignore code-page")}}, {"a.asp:3:3:guard-on-get"}},
      {"JScript", {{"a.asp", Js("o.chkrq(); // vexlo-check: ignore guard-on-get")}}, {}},
      {"several IDs", {{"a.asp", Vb("o.ChkLen a, b ' vexlo-check: ignore lost-write-back, argument-count")}}, {}},
  });
  // Found reads only the name and files, so the expected list stays empty and each option set is
  // compared separately below.
  Case page{"two rules", {{"a.asp", Vb("o.chkrq\nn = o.Nope")}}, {}};
  CheckOptions only;
  only.only.insert("unknown-member");
  EXPECT_EQ(Found(page, only), std::vector<std::string>{"a.asp:4:7:unknown-member"});
  CheckOptions ignored;
  ignored.ignored.insert("unknown-member");
  EXPECT_EQ(Found(page, ignored), std::vector<std::string>{"a.asp:3:3:guard-on-get"});
}

TEST(Rules, FormatAndIds) {
  Finding f{"a.asp", 3, 7, "unknown-member", "no \"x\"", "fix it"};
  EXPECT_EQ(FindingLine(f, "site/a.asp"), "site/a.asp:3:7: unknown-member: no \"x\" (fix it)\n");
  // Quotes inside the message must be escaped to keep the JSON valid. Both forms print the path
  // passed in, not the one stored in the finding.
  EXPECT_EQ(FindingJson(f, "site/a.asp"),
            "{\"file\": \"site/a.asp\", \"line\": 3, \"column\": 7, \"rule\": \"unknown-member\", \"message\": "
            "\"no \\\"x\\\"\", \"fix\": \"fix it\"}");
  // Matches the distinct rule names used in the tables above, page included; a new rule has to
  // raise this number.
  EXPECT_EQ(RuleIds().size(), 12u);
  EXPECT_TRUE(IsRuleId("encode-in-attribute"));
  // A mere prefix of a rule name must not be accepted.
  EXPECT_FALSE(IsRuleId("encode"));
}

}  // namespace
}  // namespace vexlo::pagecheck
