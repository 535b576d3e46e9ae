/*
 * Parses small ASP pages written to a temporary site and checks what ParsePage composes from them:
 * a script in the page's language, the literal text blocks that the script writes by number, and a
 * map from script lines back to files and lines. Many tests are tables that pair a page with its
 * expected script or with the place and message of its error. Others replace the file reader or
 * the path resolver, cut a page at each byte, or push includes and size past their limits. The
 * last test runs the parser over the example pages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site.h"
#include "test_support.h"
#include "vexlo/pages/pages.h"

namespace vexlo::test {
namespace {

using namespace vexlo::pages;

namespace fs = std::filesystem;

// One page with its expected result. Each entry of lines belongs to the script line at the same
// position, so there are as many entries as script has line breaks.
struct PageCase {
  const char* name;
  std::vector<SiteFile> files;  // the first is the page
  unsigned defaultCodePage;
  std::u16string script;
  std::vector<std::u16string> blocks;
  std::vector<std::string> lines;  // "file:line", file relative to the root
};

// message is matched as a substring, so a row pins the telling part of an error and leaves the
// rest of its wording free.
struct ErrorCase {
  const char* name;
  std::vector<SiteFile> files;
  std::string where;    // "file:line"
  std::string message;  // a part of the message
};

// Checks a parse that failed where (FILE:LINE, the file relative to site's
// root) says, with message as a part of its message.
void ExpectParseError(const TempSite& site, const ParseError& error, const std::string& where,
                      const std::string& message) {
  EXPECT_EQ(site.Relative(error.file) + ":" + std::to_string(error.line), where);
  EXPECT_NE(error.message.find(message), std::string::npos) << error.message;
}

// gtest builds a new fixture for each test, so site_ is not shared between tests. Where the rows
// of a table must not see each other's files, the test creates a further TempSite per row.
class PageTest : public ::testing::Test {
 protected:
  Result<Page, ParseError> Parse(const std::vector<SiteFile>& files, unsigned defaultCodePage = 65001) {
    return ParsePage(site_.root(), site_.WritePage(files), defaultCodePage);
  }

  std::string Where(const fs::path& file, int line) const { return site_.Relative(file) + ":" + std::to_string(line); }

  TempSite site_;
};

TEST_F(PageTest, Pages) {
  const PageCase cases[] = {
      {"literal only", {{"a.asp", "hello"}}, 65001, u"Response.WriteBlock 0\n", {u"hello"}, {"a.asp:1"}},
      {"empty page", {{"a.asp", ""}}, 65001, u"", {}, {}},
      {"directive, code over two lines, expression",
       {{"a.asp",
         "<%@ LANGUAGE=\"VBScript\" CODEPAGE=65001 %>\r\n<html>\r\n<% x = 1\r\ny = 2 %>\r\n<%= x %>\r\n</html>"}},
       936,
       u"Response.WriteBlock 0\n x = 1\ny = 2 \nResponse.WriteBlock 1\nResponse.Write ( x )\nResponse.WriteBlock 2\n",
       {u"\r\n<html>\r\n", u"\r\n", u"\r\n</html>"},
       {"a.asp:1", "a.asp:3", "a.asp:4", "a.asp:4", "a.asp:5", "a.asp:5"}},
      {"JScript",
       {{"a.asp", "<%@ language=JScript %><% var x = 1; %>x=<%= x %>"}},
       65001,
       u" var x = 1; \nResponse.WriteBlock(0);\nResponse.Write( x );\n",
       {u"x="},
       {"a.asp:1", "a.asp:1", "a.asp:1"}},
      {"directive spaced, attributes in any case and quotes",
       {{"a.asp", "<% @ codepage='65001' Language = vbscript LCID=2052 %>t"}},
       936,
       u"Response.WriteBlock 0\n",
       {u"t"},
       {"a.asp:1"}},
      {"code block after text on one line, blocks back to back",
       {{"a.asp", "x<% a %><%b%>"}},
       65001,
       u"Response.WriteBlock 0\n a \nb\n",
       {u"x"},
       {"a.asp:1", "a.asp:1", "a.asp:1"}},
      {"CR LF, LF and a CR alone each end a line",
       {{"a.asp", "<% a\rb\r\nc\nd %>\r\r\n<% e %>"}},
       65001,
       u" a\nb\nc\nd \nResponse.WriteBlock 0\n e \n",
       {u"\r\r\n"},
       {"a.asp:1", "a.asp:2", "a.asp:3", "a.asp:4", "a.asp:4", "a.asp:6"}},
      {"a comment that is no include stays text",
       {{"a.asp", "<!-- note --><!--#includes are not me-->"}},
       65001,
       u"Response.WriteBlock 0\n",
       {u"<!-- note --><!--#includes are not me-->"},
       {"a.asp:1"}},
      {"nested includes, file and virtual, lines of each file",
       {{"a.asp", "A\r\n<!--#include file=\"inc/b.inc\"-->\r\n<% z %>"},
        {"inc/b.inc", "<% b1 %>\r\n<!-- #INCLUDE Virtual = \"/inc/c.inc\" -->"},
        {"inc/c.inc", "\r\n<% c %>"}},
       65001,
       u"Response.WriteBlock 0\n b1 \nResponse.WriteBlock 1\nResponse.WriteBlock 2\n c \nResponse.WriteBlock 3\n z \n",
       {u"A\r\n", u"\r\n", u"\r\n", u"\r\n"},
       {"a.asp:1", "inc/b.inc:1", "inc/b.inc:1", "inc/c.inc:1", "inc/c.inc:2", "a.asp:2", "a.asp:3"}},
      {"one file included twice is no cycle",
       {{"a.asp", "<!--#include file=\"x.inc\"-->\n<!--#include file=\"x.inc\"-->"}, {"x.inc", "<% x %>"}},
       65001,
       u" x \nResponse.WriteBlock 0\n x \n",
       {u"\n"},
       {"x.inc:1", "a.asp:1", "x.inc:1"}},
      {"Option Explicit goes first, ahead of the line break after the directive",
       {{"a.asp", "<%@ LANGUAGE=VBScript %>\r\n<% Option Explicit ' strict\r\nDim x %>\r\n<% x = 1 %>"}},
       65001,
       u" Option Explicit ' strict\nResponse.WriteBlock 0\nDim x \nResponse.WriteBlock 1\n x = 1 \n",
       {u"\r\n", u"\r\n"},
       {"a.asp:2", "a.asp:1", "a.asp:3", "a.asp:3", "a.asp:4"}},
      {"Option Explicit after code, or sharing its line, stays where it is",
       {{"a.asp", "t<% x = 1 %><% Option Explicit %>t<% Option Explicit : y %>"}},
       65001,
       u"Response.WriteBlock 0\n x = 1 \n Option Explicit \nResponse.WriteBlock 1\n Option Explicit : y \n",
       {u"t", u"t"},
       {"a.asp:1", "a.asp:1", "a.asp:1", "a.asp:1", "a.asp:1"}},
      {"Option Explicit in any letter case and spacing",
       {{"a.asp", "t<% OPTION  EXPLICIT %>"}},
       65001,
       u" OPTION  EXPLICIT \nResponse.WriteBlock 0\n",
       {u"t"},
       {"a.asp:1", "a.asp:1"}},
      {"GBK text by default",
       {{"a.asp", "\xD6\xD0\xCE\xC4<% x %>"}},
       936,
       u"Response.WriteBlock 0\n x \n",
       {u"中文"},
       {"a.asp:1", "a.asp:1"}},
      {"a broken double-byte character does not swallow the block after it",
       {{"a.asp", "\xD6<% x %>"}},
       936,
       u"Response.WriteBlock 0\n x \n",
       {u"\uFFFD"},
       {"a.asp:1", "a.asp:1"}},
      {"UTF-8 by the directive under a GBK default",
       {{"a.asp", "<%@ CODEPAGE=65001 %>\xE4\xB8\xAD"}},
       936,
       u"Response.WriteBlock 0\n",
       {u"中"},
       {"a.asp:1"}},
      {"UTF-8 by its byte-order mark under a GBK default",
       {{"a.asp", "\xEF\xBB\xBF\xE4\xB8\xAD"}},
       936,
       u"Response.WriteBlock 0\n",
       {u"中"},
       {"a.asp:1"}},
      {"GBK by the directive under a UTF-8 default, include read in the page's code page",
       {{"a.asp", "<%@ CODEPAGE=936 %>\xD6\xD0<!--#include file=\"b.inc\"-->"}, {"b.inc", "\xCE\xC4"}},
       65001,
       u"Response.WriteBlock 0\nResponse.WriteBlock 1\n",
       {u"中", u"文"},
       {"a.asp:1", "b.inc:1"}},
      {"an include with a byte-order mark is UTF-8 in a GBK page",
       {{"a.asp", "<!--#include file=\"b.inc\"-->"}, {"b.inc", "\xEF\xBB\xBF\xE6\x96\x87"}},
       936,
       u"Response.WriteBlock 0\n",
       {u"文"},
       {"b.inc:1"}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows reuse names such as a.asp and b.inc, so each gets a site of its own.
    TempSite fresh;
    auto parsed = ParsePage(fresh.root(), fresh.WritePage(c.files), c.defaultCodePage);
    if (!parsed.ok()) {
      const ParseError& error = parsed.error();
      ADD_FAILURE() << error.file << ":" << error.line << ": " << error.message;
      continue;
    }
    const Page& page = *parsed;
    EXPECT_EQ(Narrow(page.script), Narrow(c.script));
    // The loop below indexes page.blocks by the expected count, so a mismatch must stop the test
    // here.
    ASSERT_EQ(page.blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) EXPECT_EQ(Narrow(page.blocks[i]), Narrow(c.blocks[i]));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      // MapLine counts script lines from 1, while the vector counts from 0.
      PageSource source = MapLine(page, static_cast<int>(i + 1));
      lines.push_back(fresh.Relative(source.file) + ":" + std::to_string(source.line));
    }
    EXPECT_EQ(lines, c.lines);
    // One entry per script line, so the engine's line numbers index it.
    EXPECT_EQ(static_cast<std::size_t>(std::count(page.script.begin(), page.script.end(), u'\n')), page.lines.size());
  }
}

TEST_F(PageTest, Errors) {
  const ErrorCase cases[] = {
      {"block without its end", {{"a.asp", "x\n\n<% a = 1\n"}}, "a.asp:3", "no \"%>\""},
      {"directive without its end", {{"a.asp", "\n<%@ LANGUAGE=VBScript"}}, "a.asp:2", "no \"%>\""},
      {"directive after code", {{"a.asp", "<% x %>\n<%@ LANGUAGE=JScript %>"}}, "a.asp:2", "first block"},
      {"unknown language", {{"a.asp", "<%@ LANGUAGE=Perl %>"}}, "a.asp:1", "\"Perl\" is not supported"},
      {"code page not a number", {{"a.asp", "<%@ CODEPAGE=utf8 %>"}}, "a.asp:1", "not a number"},
      {"code page unsupported", {{"a.asp", "<%@ CODEPAGE=12345 %>"}}, "a.asp:1", "12345 is not supported"},
      {"unknown attribute", {{"a.asp", "<%@ DEBUG=1 %>"}}, "a.asp:1", "unknown attribute \"DEBUG\""},
      {"attribute without value", {{"a.asp", "<%@ LANGUAGE %>"}}, "a.asp:1", "has no value"},
      {"include without quotes", {{"a.asp", "\n<!--#include file=x.inc-->"}}, "a.asp:2", "not in quotes"},
      {"include of another kind", {{"a.asp", "<!--#include page=\"x.inc\"-->"}}, "a.asp:1", "neither"},
      {"include without its end", {{"a.asp", "<!--#include file=\"x.inc\""}, {"x.inc", ""}}, "a.asp:1", "\"-->\""},
      {"include outside the root",
       {{"a.asp", "<!--#include file=\"../x.inc\"-->"}},
       "a.asp:1",
       "the include \"../x.inc\" leads outside the root"},
      {"include missing",
       {{"a.asp", "\n\n<!--#include virtual=\"/no.inc\"-->"}},
       "a.asp:3",
       "\"/no.inc\" does not exist"},
      {"include with a backslash",
       {{"a.asp", "<!--#include file=\"inc\\b.inc\"-->"}, {"inc/b.inc", ""}},
       "a.asp:1",
       "backslash"},
      {"include of a drive", {{"a.asp", "<!--#include file=\"C:/boot.ini\"-->"}}, "a.asp:1", "':'"},
      {"include of itself", {{"a.asp", "<!--#include file=\"a.asp\"-->"}}, "a.asp:1", "cycle: a.asp -> a.asp"},
      {"include cycle through two files",
       {{"a.asp", "<!--#include file=\"b.inc\"-->"},
        {"b.inc", "<!--#include file=\"c.inc\"-->"},
        {"c.inc", "x\n<!--#include virtual=\"/b.inc\"-->"}},
       "c.inc:2",
       "cycle: a.asp -> b.inc -> c.inc -> b.inc"},
      {"unclosed block in an include",
       {{"a.asp", "<!--#include file=\"b.inc\"-->"}, {"b.inc", "\n<% x"}},
       "b.inc:2",
       "no \"%>\""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempSite fresh;
    auto parsed = ParsePage(fresh.root(), fresh.WritePage(c.files), 65001);
    ASSERT_FALSE(parsed.ok());
    ExpectParseError(fresh, parsed.error(), c.where, c.message);
  }
}

// Where a page's directive may stand, judged on the page as composed with its
// includes: one directive, before any code.
TEST_F(PageTest, DirectiveInTheComposedPage) {
  // The line break after "%>" is not part of the directive, so including head leaves a text block
  // of its own: in the first row WriteBlock 0 is that line break and WriteBlock 1 is the page's.
  const std::string head = "<%@ Language=\"VBScript\" CodePage=\"65001\" %>\r\n";
  // An empty where marks a row that must parse; such rows leave out where and message. In a
  // failing row, language, the code pages and script are not looked at.
  struct Case {
    const char* name;
    std::vector<SiteFile> files;
    Language language;
    unsigned codePage, readCodePage;
    std::u16string script;  // when it parses
    std::string where;      // "file:line" when it fails
    std::string message;
  };
  // codePage is what the directive sets, or 0 if it sets none; readCodePage is the one the bytes
  // are read in, here 936 unless a directive says otherwise. In the first row the page's own bytes
  // E4 B8 AD come out as 中 although the directive stands in head.inc, so the include's directive
  // has to be known before the page's text is decoded. Text may come ahead of a directive; a code
  // block or an expression may not, and a second directive is an error even when it comes from the
  // same file.
  const Case cases[] = {
      {"at the head of an include on the page's first line, read in its code page",
       {{"a.asp", "<!--#include file=\"head.inc\"-->\r\n<% x = \"\xE4\xB8\xAD\" %>"}, {"head.inc", head}},
       Language::kVBScript,
       65001,
       65001,
       u"Response.WriteBlock 0\nResponse.WriteBlock 1\n x = \"中\" \n"},
      {"its language sets the page's, text before it included",
       {{"a.asp", "<html>\n<!--#include file=\"head.inc\"-->t<% var x; %>"}, {"head.inc", "<%@ Language=JScript %>"}},
       Language::kJScript,
       0,
       936,
       u"Response.WriteBlock(0);\nResponse.WriteBlock(1);\n var x; \n"},
      {"at the head of an include at the head of an include",
       {{"a.asp", "<!--#include file=\"b.inc\"--><% x %>"},
        {"b.inc", "<!--#include file=\"c.inc\"-->"},
        {"c.inc", "<%@ CodePage=65001 %>"}},
       Language::kVBScript,
       65001,
       65001,
       u" x \n"},
      {"the page's own after an include of text alone",
       {{"a.asp", "<!--#include file=\"t.inc\"--><%@ Language=JScript %><% f(); %>"}, {"t.inc", "<p>"}},
       Language::kJScript,
       0,
       936,
       u"Response.WriteBlock(0);\n f(); \n"},
      {"an include that sets what the page sets already",
       {{"a.asp", "<!--#include file=\"head.inc\"--><% x %>"}, {"head.inc", "<%@ Language=VBScript %>"}},
       Language::kVBScript,
       0,
       936,
       u" x \n"},
      {"after code",
       {{"a.asp", "<% x %>\n<!--#include file=\"head.inc\"-->"}, {"head.inc", head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "head.inc:1",
       "allowed only as the page's first block"},
      {"after an expression",
       {{"a.asp", "<%= 1 %><!--#include file=\"head.inc\"-->"}, {"head.inc", head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "head.inc:1",
       "allowed only as the page's first block"},
      {"after code in the include itself",
       {{"a.asp", "<!--#include file=\"b.inc\"-->"}, {"b.inc", "<% x %>\n" + head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "b.inc:2",
       "allowed only as the page's first block"},
      {"the page's own, then an include's",
       {{"a.asp", "<%@ Language=VBScript %>\n<!--#include file=\"head.inc\"-->"}, {"head.inc", head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "head.inc:1",
       "only once, as the page's first block (the page's is at a.asp line 1)"},
      {"an include's, then the page's own",
       {{"a.asp", "<!--#include file=\"head.inc\"-->\n<%@ Language=VBScript %>"}, {"head.inc", head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "a.asp:2",
       "only once, as the page's first block (the page's is at head.inc line 1)"},
      {"the same include twice at the head",
       {{"a.asp", "<!--#include file=\"head.inc\"--><!--#include file=\"head.inc\"-->"}, {"head.inc", head}},
       Language::kVBScript,
       0,
       0,
       u"",
       "head.inc:1",
       "only once"},
      {"an include's directive with an unknown attribute",
       {{"a.asp", "<!--#include file=\"head.inc\"-->"}, {"head.inc", "\n<%@ Debug=True %>"}},
       Language::kVBScript,
       0,
       0,
       u"",
       "head.inc:2",
       "unknown attribute \"Debug\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempSite fresh;
    auto parsed = ParsePage(fresh.root(), fresh.WritePage(c.files), 936);
    if (!c.where.empty()) {
      ASSERT_FALSE(parsed.ok());
      ExpectParseError(fresh, parsed.error(), c.where, c.message);
      continue;
    }
    if (!parsed.ok()) {
      ADD_FAILURE() << parsed.error().file << ":" << parsed.error().line << ": " << parsed.error().message;
      continue;
    }
    EXPECT_EQ(parsed->language, c.language);
    EXPECT_EQ(parsed->codePage, c.codePage);
    EXPECT_EQ(parsed->readCodePage, c.readCodePage);
    EXPECT_EQ(Narrow(parsed->script), Narrow(c.script));
    EXPECT_EQ(static_cast<std::size_t>(std::count(parsed->script.begin(), parsed->script.end(), u'\n')),
              parsed->lines.size());
  }
}

TEST_F(PageTest, EndLineIsThePageFilesLastLineWithText) {
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"a", 1},
      {"a\n", 1},
      {"a\r\nb", 2},
      {"a\r\nb\r\n", 2},
      {"a\r\r", 2},
      {"a\n\n", 2},
      {"<% If x Then\n%>\n<p>\n", 3},
      {"<!--#include file=\"b.inc\"-->\nx", 2},  // the include's lines are not the page's
  };
  for (const auto& [text, endLine] : cases) {
    SCOPED_TRACE(text);
    TempSite fresh;
    fresh.Write("a.asp", text);
    // b.inc has more lines than the page, so a count that ran on through the include would give
    // more than 2.
    fresh.Write("b.inc", "1\n2\n3\n4\n5\n");
    auto parsed = ParsePage(fresh.root(), fresh.root() / "a.asp", 65001);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->endLine, endLine);
  }
}

TEST_F(PageTest, DeepAndWideIncludesAreBounded) {
  // A chain of 40 files: deeper than the host reads.
  for (int i = 0; i < 40; ++i)
    site_.Write("d" + std::to_string(i) + ".inc", "<!--#include file=\"d" + std::to_string(i + 1) + ".inc\"-->");
  // The chain has a real end, so the failure is about its depth and not about a file that is not
  // found.
  site_.Write("d40.inc", "");
  site_.Write("deep.asp", "<!--#include file=\"d0.inc\"-->");
  auto parsed = ParsePage(site_.root(), site_.root() / "deep.asp", 65001);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("deeper"), std::string::npos);

  // Each level includes the next ten times: 10^4 includes from five small files.
  std::string ten;
  // w3 is written first and w0 last, each naming the file with the next higher number. The tree is
  // only a few files deep, so the limit on the number of includes is reached and not the one on
  // depth.
  for (int level = 3; level >= 0; --level) {
    ten.clear();
    for (int i = 0; i < 10; ++i) ten += "<!--#include file=\"w" + std::to_string(level + 1) + ".inc\"-->";
    site_.Write("w" + std::to_string(level) + ".inc", ten);
  }
  site_.Write("w4.inc", "x");
  site_.Write("wide.asp", "<!--#include file=\"w0.inc\"-->");
  parsed = ParsePage(site_.root(), site_.root() / "wide.asp", 65001);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("more than 1000 includes"), std::string::npos);
}

TEST_F(PageTest, ScriptLineText) {
  auto parsed = Parse({{"a.asp", "text\r\n<%\r\n  o.NoSuchMember 1\t\r\nx = 2 %>"}});
  ASSERT_TRUE(parsed.ok());
  const Page& page = *parsed;
  int line = 0;
  for (int i = 1; i <= static_cast<int>(page.lines.size()); ++i)
    if (MapLine(page, i).line == 3) line = i;
  EXPECT_EQ(Narrow(std::u16string(ScriptLineText(page, line))), "o.NoSuchMember 1");
  // Script lines count from 1, and a number outside the script gives empty text instead of an
  // error.
  EXPECT_EQ(ScriptLineText(page, 0), u"");
  EXPECT_EQ(ScriptLineText(page, 1000), u"");
}

TEST_F(PageTest, UnreadableTextThatIsUtf8IsNoted) {
  // noted lists the files expected in utf8Lookalikes: those that do not decode cleanly in the code
  // page they are read in but are valid UTF-8. In the first row, 936 pairs E4 with B8 and is left
  // with AD before the quote. D6 D0 is a proper pair, so that file is not noted, and 81 is valid
  // in neither encoding.
  struct Row {
    const char* page;  // read under 936 unless it says otherwise
    const char* include;
    std::vector<std::string> noted;
  };
  // "\xE4\xB8\xAD" is U+4E2D in UTF-8; in GBK its last byte starts a pair the quote cannot end.
  const Row rows[] = {
      {"<% x = \"\xE4\xB8\xAD\" %>", "", {"a.asp"}},
      {"<%@ CODEPAGE=65001 %><% x = \"\xE4\xB8\xAD\" %>", "", {}},
      {"\xEF\xBB\xBF<% x = \"\xE4\xB8\xAD\" %>", "", {}},
      {"<% x = \"\xD6\xD0\" %>", "", {}},  // GBK text
      {"<% x = \"\x81\" %>", "", {}},      // neither
      {"<!--#include file=\"b.inc\"-->", "\xE4\xB8\xAD\"", {"b.inc"}},
  };
  for (const Row& row : rows) {
    auto parsed = Parse({{"a.asp", row.page}, {"b.inc", row.include}}, 936);
    // A lookalike is noted on the page and does not make the parse fail.
    ASSERT_TRUE(parsed.ok()) << row.page;
    std::vector<std::string> noted;
    for (const fs::path& file : parsed->utf8Lookalikes) noted.push_back(Where(file, 0));
    // Where added ":0" to the name; cutting two characters leaves the relative path.
    for (std::string& n : noted) n.resize(n.size() - 2);
    EXPECT_EQ(noted, row.noted) << row.page;
  }
}

TEST_F(PageTest, ReadsThroughTheGivenReader) {
  site_.Write("a.asp", "on disk");
  std::vector<fs::path> asked;
  // The reader's text differs from the file's, so the script shows which of the two was parsed:
  // "on disk" would have given a text block, not an expression.
  auto parsed =
      ParsePage(site_.root(), site_.root() / "a.asp", 65001, [&](const fs::path& file) -> Result<std::string> {
        asked.push_back(file);
        return std::string("<%= 1 %>");
      });
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(Narrow(parsed->script), "Response.Write ( 1 )\n");
  EXPECT_EQ(asked.size(), 1u);

  parsed = ParsePage(site_.root(), site_.root() / "a.asp", 65001,
                     [](const fs::path&) -> Result<std::string> { return Fail("the file cannot be read"); });
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().line, 0);
}

TEST_F(PageTest, IncludesUseTheGivenFinalPath) {
  site_.Write("a.asp", "<!--#include file=\"b.inc\"-->");
  site_.Write("b.inc", "");
  const fs::path outside = site_.base() / "elsewhere.inc";
  // By its name b.inc lies inside the root, so the failure must come from the resolved path. The
  // resolver redirects that one file and returns the canonical path for others, so the page itself
  // still resolves to its real place.
  auto parsed = ParsePage(site_.root(), site_.root() / "a.asp", 65001, ReadFileFromDisk, [&](const fs::path& file) {
    fs::path canonical = CanonicalPath(file);
    return canonical.filename() == "b.inc" ? outside : canonical;
  });
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("outside the root"), std::string::npos);
}

TEST_F(PageTest, MapLineAndDirectiveSettings) {
  auto parsed = Parse({{"a.asp", "<%@ LANGUAGE=JScript CODEPAGE=936 %>\n<% a\nb %>"}}, 65001);
  ASSERT_TRUE(parsed.ok());
  // page refers into parsed, so its checks have to come before parsed is assigned again.
  const Page& page = *parsed;
  EXPECT_EQ(page.language, Language::kJScript);
  EXPECT_EQ(page.codePage, 936u);
  EXPECT_EQ(page.readCodePage, 936u);
  EXPECT_EQ(Where(MapLine(page, 2).file, MapLine(page, 2).line), "a.asp:2");
  EXPECT_EQ(Where(MapLine(page, 3).file, MapLine(page, 3).line), "a.asp:3");
  for (int outside : {0, -1, 4, 1000}) {
    EXPECT_EQ(MapLine(page, outside).line, 0) << outside;
    EXPECT_EQ(MapLine(page, outside).file, page.file) << outside;
  }

  parsed = Parse({{"b.asp", "x"}}, 936);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->language, Language::kVBScript);
  // Without a directive codePage stays 0, while readCodePage shows the default that was passed in.
  EXPECT_EQ(parsed->codePage, 0u);
  EXPECT_EQ(parsed->readCodePage, 936u);
  EXPECT_TRUE(parsed->sessionState);

  // The value is matched in any letter case, and 0 and 1 are accepted beside the words.
  for (const auto& [value, on] :
       {std::pair{"False", false}, {"false", false}, {"0", false}, {"TRUE", true}, {"1", true}}) {
    parsed = Parse({{"c.asp", std::string("<%@ EnableSessionState=") + value + " %>x"}});
    ASSERT_TRUE(parsed.ok()) << value;
    EXPECT_EQ(parsed->sessionState, on) << value;
  }
  parsed = Parse({{"d.asp", "<%@ EnableSessionState=Maybe %>x"}});
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("EnableSessionState is \"Maybe\", not True or False"), std::string::npos)
      << parsed.error().message;
}

TEST_F(PageTest, ComposedPageIsBounded) {
  // A small page including a 128 KiB file a thousand times, and one block of
  // code that is nothing but line breaks: each stops at the bound (1 MiB
  // here; the host's is kMaxPageBytes), with an error that names it, long
  // before it composes all it asks for.
  constexpr std::size_t kBound = 1u << 20;
  // One thousand includes do not go over the limit of 1000, so size is what stops this page: 1000
  // times 128 KiB would be 125 MiB.
  std::string bomb;
  for (int i = 0; i < 1000; ++i) bomb += "<!--#include file=\"big.inc\"-->";
  site_.Write("big.inc", std::string(128 * 1024, 'x'));
  // kBound / 8 is 131072 line breaks. As UTF-16 script that is 256 KiB, a quarter of the bound, so
  // the script's text alone does not reach it.
  site_.Write("lines.inc", "<%" + std::string(kBound / 8, '\n') + "%>");
  for (const auto& [name, text] : {std::pair{"bomb.asp", bomb}, {"lines.asp", "<!--#include file=\"lines.inc\"-->"}}) {
    SCOPED_TRACE(name);
    site_.Write(name, text);
    auto parsed = ParsePage(site_.root(), site_.root() / name, 65001, ReadFileFromDisk, CanonicalPath, kBound);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().message.find("holds more than 1048576 bytes"), std::string::npos)
        << parsed.error().message;
  }

  // Within the bound: each file is listed once however often it is included,
  // and PageBytes counts every inclusion.
  site_.Write("fits.asp", "<!--#include file=\"big.inc\"--><!--#include file=\"big.inc\"-->");
  auto parsed = ParsePage(site_.root(), site_.root() / "fits.asp", 65001);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->files.size(), 2u);
  // Two inclusions of 131072 units at two bytes each make 524288 bytes. The total must be above
  // that, since the page holds more than its text blocks, and 4096 bytes are allowed for the rest.
  EXPECT_GT(PageBytes(*parsed), 2u * 2 * 128 * 1024);
  EXPECT_LT(PageBytes(*parsed), 2u * 2 * 128 * 1024 + 4096);
}

// Each script line's units stand at columnShift on their file line: the code
// of a block after its "<%", an expression after the Response.Write put
// before it, the lines after a block's first from the start.
TEST_F(PageTest, ColumnShifts) {
  struct ColumnCase {
    const char* name;
    std::string page;
    int scriptLine;
    std::u16string_view token;  // found on the script line
    int fileLine, fileColumn;   // where it stands, 1-based
  } const cases[] = {
      {"code after text", "ab <% x = 1 %>", 2, u"x", 1, 7},
      {"second line of a block", "<% a\r\n   bb = 2 %>", 2, u"bb", 2, 4},
      {"expression", "<p><%= name %>", 2, u"name", 1, 8},
      {"two blocks on a line", "<% a %>-<% b %>", 3, u"b", 1, 12},
      {"after a lone CR", "x\r <% c %>", 2, u"c", 2, 5},
      {"Option Explicit moved first", "<%@ LANGUAGE=VBScript %>\n<% Option Explicit %>", 1, u"Explicit", 2, 11},
  };
  for (const ColumnCase& c : cases) {
    TempSite fresh;
    fresh.Write("a.asp", c.page);
    auto parsed = ParsePage(fresh.root(), fresh.root() / "a.asp", 65001);
    ASSERT_TRUE(parsed.ok()) << c.name;
    std::u16string_view script = parsed->script;
    std::size_t begin = 0;
    // Steps over scriptLine - 1 line breaks, which leaves begin at the first unit of the wanted
    // line. Script lines end in LF, so the search succeeds as long as scriptLine is within the
    // script.
    for (int n = 1; n < c.scriptLine; ++n) begin = script.find(u'\n', begin) + 1;
    std::u16string_view line = script.substr(begin, script.find(u'\n', begin) - begin);
    std::size_t at = line.find(c.token);
    ASSERT_NE(at, std::u16string_view::npos) << c.name;
    PageSource where = MapLine(*parsed, c.scriptLine);
    EXPECT_EQ(where.line, c.fileLine) << c.name;
    EXPECT_EQ(static_cast<int>(at) + where.columnShift + 1, c.fileColumn) << c.name;
  }
}

TEST_F(PageTest, EveryTruncationParsesOrFails) {
  // A page cut at every byte: a page or an error, never a crash, and the line
  // map always matches the script.
  site_.Write("inc/b.inc", "<% b %>");
  // One page holds a byte-order mark, a directive, a multi-byte character, an include, a lone CR,
  // an expression, a comment and a stray lead byte, so the cuts fall inside each of these
  // constructs that is longer than one byte.
  const std::string full =
      "\xEF\xBB\xBF<%@ LANGUAGE=\"VBScript\" CODEPAGE=65001 %>\r\n<% Option Explicit %>\r\n\xE4\xB8\xAD<!--#include "
      "virtual=\"/inc/b.inc\" -->\r<%= x %><!-- c --><% If a Then %>\n\xD6<% End If %>";
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    const std::string bytes = full.substr(0, cut);
    for (unsigned codePage : {65001u, 936u}) {
      auto parsed =
          ParsePage(site_.root(), site_.root() / "a.asp", codePage, [&](const fs::path& file) -> Result<std::string> {
            // a.asp is not written to the site in this test: the reader supplies its cut bytes,
            // while the include is read from disk whole.
            if (file.filename() != "a.asp") return ReadFileFromDisk(file);
            return bytes;
          });
      if (const Page* page = parsed.ok() ? &*parsed : nullptr) {
        EXPECT_EQ(static_cast<std::size_t>(std::count(page->script.begin(), page->script.end(), u'\n')),
                  page->lines.size())
            << cut;
      } else {
        EXPECT_FALSE(parsed.error().message.empty()) << cut;
      }
    }
  }
}

TEST(SampleSite, EveryPageParses) {
  // The pages a user deploys: each one parses, and every script line maps to
  // a line its file has.
  const fs::path root = VEXLO_EXAMPLES_DIR;
  // Counted so that a directory without pages does not pass as a success.
  int pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".asp") continue;
    ++pages;
    SCOPED_TRACE(entry.path().string());
    auto parsed = ParsePage(root, entry.path(), 936);
    if (!parsed.ok()) {
      const ParseError& error = parsed.error();
      ADD_FAILURE() << error.file << ":" << error.line << ": " << error.message;
      continue;
    }
    const Page& page = *parsed;
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
      PageSource source = MapLine(page, static_cast<int>(i + 1));
      // A script line may come from an include, so the lines are counted in the file MapLine
      // names, not in the page.
      Result<std::string> read = ReadFileFromDisk(source.file);
      ASSERT_TRUE(read.ok());
      const std::string& bytes = *read;
      EXPECT_GE(source.line, 1);
      // One more than the LF count is the number of the last line. The parser also ends a line at
      // a lone CR, so a sample that uses those could go past this limit.
      EXPECT_LE(source.line, std::count(bytes.begin(), bytes.end(), '\n') + 1);
    }
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace vexlo::test
