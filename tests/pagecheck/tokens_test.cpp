/*
 * Runs the VBScript and JScript tokenizers on short scripts and compares kind, text and position
 * of each token, flattened into one line of text. Lines count from 1 but columns from 0, unlike
 * the columns of reported findings.
 */
#include "vexlo/pagecheck/tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "vexlo/values/utf8.h"

namespace vexlo::pagecheck {
namespace {

// Tokens as "kind:text@line:column" words (kinds: N name, Nu number,
// S string, D date, R regular expression, P punctuation, C comment, E end, O other).
std::string Shown(const std::vector<Token>& tokens) {
  // Indexed by the numeric value of the token kind, so the order must follow that enumeration.
  constexpr const char* kKinds[] = {"N", "Nu", "S", "D", "R", "P", "C", "E", "O"};
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    // Replaces just a token that is a lone line break; a comment spanning lines keeps its real
    // one.
    std::string text = t.text == u"\n" ? "\\n" : ToUtf8(t.text);
    out += std::string(kKinds[static_cast<int>(t.kind)]) + ":" + text + "@" + std::to_string(t.line) + ":" +
           std::to_string(t.column);
  }
  return out;
}

// Line ends and colons both give an E token, but a continued line gives none: in the second case
// ".b" follows "a" directly.
TEST(Tokens, VBScript) {
  struct Case {
    std::u16string_view script;
    const char* tokens;
  } const cases[] = {
      {u"x = \"a\"\"b\" ' c", "N:x@1:0 P:=@1:2 S:\"a\"\"b\"@1:4 C:' c@1:11"},
      {u"a _\n  .b : c", "N:a@1:0 P:.@2:2 N:b@2:3 E::@2:5 N:c@2:7"},
      {u"Rem x\ny = &HFF + 1.5e3 <> #1/2/2024#",
       "C:Rem x@1:0 E:\\n@1:5 N:y@2:0 P:=@2:2 Nu:&HFF@2:4 P:+@2:9 Nu:1.5e3@2:11 P:<>@2:17 D:#1/2/2024#@2:20"},
      {u"s = \"open\nx", "N:s@1:0 P:=@1:2 S:\"open@1:4 E:\\n@1:9 N:x@2:0"},
      {u"[my name].a_b", "N:[my name]@1:0 P:.@1:9 N:a_b@1:10"},
      {u"d = #1/2\n[x", "N:d@1:0 P:=@1:2 D:#1/2@1:4 E:\\n@1:8 N:[x@2:0"},  // unclosed: to the line's end
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(TokenizeVBScript(c.script)), c.tokens) << ToUtf8(c.script);
}

// Line breaks give no token here. A slash after a name divides, while one after an operator starts
// a regular expression, where the slash inside brackets does not end it.
TEST(Tokens, JScript) {
  struct Case {
    std::u16string_view script;
    const char* tokens;
  } const cases[] = {
      {u"var s = 'a\\'b'; // c", "N:var@1:0 N:s@1:4 P:=@1:6 S:'a\\'b'@1:8 P:;@1:14 C:// c@1:16"},
      {u"/* a\nb */ x === /re[/]/g", "C:/* a\nb */@1:0 N:x@2:5 P:===@2:7 R:/re[/]/g@2:11"},
      {u"a / b / c", "N:a@1:0 P:/@1:2 N:b@1:4 P:/@1:6 N:c@1:8"},
      {u"f(0x1F, .5)", "N:f@1:0 P:(@1:1 Nu:0x1F@1:2 P:,@1:6 Nu:.5@1:8 P:)@1:10"},
      {u"\"open\nx", "S:\"open@1:0 N:x@2:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(TokenizeJScript(c.script)), c.tokens) << ToUtf8(c.script);
}

}  // namespace
}  // namespace vexlo::pagecheck
