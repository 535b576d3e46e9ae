/*
 * Feeds small VBScript fragments to OpenBlocks and compares the blocks still open at the end, with
 * their starting lines, to a short text. Most of the table concerns what must not count as an open
 * block: single-line Ifs, keywords in strings or comments, and closers without an opener. The
 * remaining tests cover the block names and very deep nesting.
 */
#include "vexlo/pagecheck/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/values/utf8.h"

namespace vexlo::pagecheck {
namespace {

// The blocks a script leaves open, as "Kind@line" words.
std::string Open(std::u16string_view script) {
  // Keeps the order OpenBlocks returns, outermost first in the nested cases, so a change of order
  // fails the table too.
  std::string out;
  for (const OpenBlock& b : OpenBlocks(script)) {
    if (!out.empty()) out += ' ';
    out += ToUtf8(BlockName(b.kind)) + "@" + std::to_string(b.line);
  }
  return out;
}

TEST(OpenBlocks, Table) {
  struct Case {
    const char* name;
    std::u16string_view script;
    const char* open;
  } const cases[] = {
      {"nothing", u"", ""},
      {"closed If", u"If a Then\nb\nEnd If\n", ""},
      {"open If", u"x = 1\nIf a Then\nb\n", "If@2"},
      {"single-line If opens nothing", u"If a Then b = 1\nIf a Then b Else c\n", ""},
      {"single-line If after a colon", u"x = 1 : If a Then b : c\n", ""},
      {"Then with a comment is a block", u"If a Then ' why\nb\n", "If@1"},
      {"ElseIf and Else stay in the If", u"If a Then\nElseIf b Then\nElse\n", "If@1"},
      {"Else with a statement on its line", u"If a Then\nx\nElse y = 1\nEnd If\n", ""},
      {"each kind", u"For i = 1 To 2\nDo While x\nWhile y\nSelect Case z\nCase 1\nWith o\n",
       "For@1 Do@2 While@3 Select@4 With@6"},
      {"procedures", u"Class C\nPublic Default Function F()\nPrivate Sub S\nProperty Get P\n",
       "Class@1 Function@2 Sub@3 Property@4"},
      {"loops closed", u"For Each x In y\nNext\nDo\nLoop Until a\nWhile b\nWend\n", ""},
      {"End closes the innermost of its kind", u"Sub S\nIf a Then\nEnd Sub\nIf b Then\n", "If@4"},
      {"a closer without its block is passed over", u"End If\nNext\nWith o\n", "With@3"},
      {"a continued line is one statement", u"If a _\n  Then\nb\n", "If@1"},
      {"If in a string or comment", u"x = \"If a Then\"\n' If b Then\nRem If c Then\n", ""},
      {"colon separates statements", u"If a Then\n: End If : For i = 1 To 2 : Next\n", ""},
      {"Exit does not close", u"Function F\nExit Function\n", "Function@1"},
      {"nested single-line Ifs", u"If a Then If b Then c Else d\n", ""},
      {"blocks in code blocks of a page", u"If a Then\nResponse.WriteBlock 0\nEnd If\nSelect Case x\nCase \"a\"\n",
       "Select@4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(c.script), c.open) << c.name;
}

TEST(OpenBlocks, NamesAndEnds) {
  EXPECT_EQ(BlockName(BlockKind::kSelect), u"Select");
  EXPECT_EQ(BlockEnd(BlockKind::kSelect), u"End Select");
  EXPECT_EQ(BlockEnd(BlockKind::kFor), u"Next");
  EXPECT_EQ(BlockEnd(BlockKind::kWhile), u"Wend");
}

// No time is measured, so a slow search shows only as a long run. The first script has 20000 block
// Ifs that stay open; the second puts as many on a single line, where the final statement makes
// them all single-line Ifs and none stays open.
TEST(OpenBlocks, DeepNestingStaysCheap) {
  std::u16string script;
  for (int i = 0; i < 20000; ++i) script += u"If a Then\n";
  EXPECT_EQ(OpenBlocks(script).size(), 20000u);
  std::u16string line;
  for (int i = 0; i < 20000; ++i) line += u"If a Then ";
  EXPECT_TRUE(OpenBlocks(line + u"b\n").empty());
}

}  // namespace
}  // namespace vexlo::pagecheck
