// The standard errors given for what a script engine reports without a
// text, and the pieces of the error block around them.
#include "vexlo/server/page/standard_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

using pages::Language;

ScriptContext Vb(ScriptPhase phase = ScriptPhase::kRun, bool optionExplicit = false) {
  return {Language::kVBScript, phase, optionExplicit};
}
ScriptContext Js(ScriptPhase phase = ScriptPhase::kRun) { return {Language::kJScript, phase, false}; }

HRESULT Status(unsigned long bits) { return static_cast<HRESULT>(bits); }

TEST(ScriptErrors, StandardNumberAndTextOfAStatusWithoutADescription) {
  struct Case {
    unsigned long status;
    ScriptContext context;
    std::string number, text;  // what the block shows; text is the start of the description
  } cases[] = {
      // What Wine's engines report without a text.
      {0x80020012, Vb(), "11 (0x80020012)", "Division by zero"},
      {0x8002000E, Js(), "450 (0x8002000E)", "Wrong number of arguments or invalid property assignment"},
      {0x80004005, Vb(ScriptPhase::kCompile), "1002 (0x80004005)", "Syntax error"},
      {0x80004005, Vb(ScriptPhase::kRun, true), "500 (0x80004005)", "Variable is undefined (Wine's VBScript"},
      {0x80004005, Vb(), "0x80004005", "Unspecified error (Wine's VBScript gives"},
      {0x80004005, Js(), "0x80004005", "Unspecified error"},
      // Option Explicit is VBScript's: a JScript page never has it.
      {0x80004005, {Language::kJScript, ScriptPhase::kRun, true}, "0x80004005", "Unspecified error"},
      // Other statuses the engines pass on, as VBScript numbers them.
      {0x80020005, Vb(), "13 (0x80020005)", "Type mismatch"},
      {0x80020003, Js(), "438 (0x80020003)", "Object doesn't support this property or method"},
      {0x80004001, Vb(), "445 (0x80004001)", "Object doesn't support this action"},
      {0x8007000E, Vb(), "7 (0x8007000E)", "Out of memory"},
      {0x8000FFFF, Vb(), "0x8000FFFF", "Catastrophic failure"},
      // A control-facility status: its number, the text in the page's language.
      {0x800A000B, Vb(), "11 (0x800A000B)", "Division by zero"},
      {0x800A01AD, Vb(), "429 (0x800A01AD)", "ActiveX component can't create object"},
      {0x800A01AD, Js(), "429 (0x800A01AD)", "Automation server can't create object"},
      {0x800A1390, Js(), "5008 (0x800A1390)", "Illegal assignment"},
      {0x800A03F6, Vb(ScriptPhase::kCompile), "1014 (0x800A03F6)", "Expected 'End'"},
      {0x800A03F6, Js(ScriptPhase::kCompile), "1014 (0x800A03F6)", "Invalid character"},
      {0x800A03F7, Js(ScriptPhase::kCompile), "1015 (0x800A03F7)", "Unterminated string constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ShownError shown = ShowError(Status(c.status), u"", c.context, u"system text");
    EXPECT_EQ(shown.number, c.number);
    EXPECT_EQ(ToUtf8(shown.description).substr(0, c.text.size()), c.text) << ToUtf8(shown.description);
  }
}

TEST(ScriptErrors, TheEnginesOwnTextAndTheFallback) {
  // A description given is kept: it may be the locale's language.
  ShownError shown = ShowError(Status(0x800A000D), u"类型不匹配", Vb(), u"system text");
  EXPECT_EQ(shown.number, "13 (0x800A000D)");
  EXPECT_EQ(ToUtf8(shown.description), "类型不匹配");
  // The host's own error with its text: the status alone, not a table number.
  shown = ShowError(Status(0x800401F3), u"no class is registered as 'x'", Vb(), u"system text");
  EXPECT_EQ(shown.number, "0x800401F3");
  EXPECT_EQ(ToUtf8(shown.description), "no class is registered as 'x'");
  // Outside the table: the system's text.
  for (unsigned long status : {0x80040E01ul, 0x800A7FFFul}) {
    shown = ShowError(Status(status), u"", Vb(), u"system text");
    EXPECT_EQ(ToUtf8(shown.description), "system text") << status;
    EXPECT_EQ(FindStandardError(Status(status), Vb()), nullptr) << status;
  }
}

TEST(ScriptErrors, EveryStatusRowIsFoundForItsCase) {
  std::set<std::pair<long, int>> seen;
  for (const StatusRow& row : StatusTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(static_cast<unsigned long>(row.status) >> 16, 0x800Aul);
    EXPECT_TRUE(seen.insert({static_cast<long>(row.status), static_cast<int>(row.when)}).second) << "a row twice";
    ScriptContext context = Vb();
    switch (row.when) {
      case RowCase::kAny:
      case RowCase::kRunVBScript:
        break;
      case RowCase::kCompile:
        context.phase = ScriptPhase::kCompile;
        break;
      case RowCase::kRunUnderOptionExplicit:
        context.optionExplicit = true;
        break;
      case RowCase::kRunJScript:
        context = Js();
        break;
    }
    EXPECT_EQ(FindStandardError(row.status, context), &row.error);
    EXPECT_FALSE(row.error.text.empty());
  }
}

TEST(ScriptErrors, TheEndOfThePageNamesTheBlocksStillOpen) {
  EXPECT_EQ(EndOfPageNote({}), "the end of the page");
  EXPECT_EQ(EndOfPageNote({"If from line 2"}), "the end of the page; still open: If from line 2");
  EXPECT_EQ(EndOfPageNote({"Sub from line 1", "For from /inc/a.inc line 3"}),
            "the end of the page; still open: Sub from line 1, For from /inc/a.inc line 3");
}

TEST(ScriptErrors, OptionExplicit) {
  struct Case {
    std::u16string script;
    bool explicitly;
  } cases[] = {
      {u"Option Explicit\nx = 1\n", true},
      {u"  option   EXPLICIT ' strict\n", true},
      {u"\n\t\n' a comment\nOption Explicit\n", true},
      {u"Option Explicit\r\n", true},
      {u"Response.WriteBlock 0\nOption Explicit\n", false},
      {u"OptionExplicit\n", false},
      {u"Option Explicit : x = 1\n", false},
      {u"Option Base 1\n", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    pages::Page page;
    page.script = c.script;
    EXPECT_EQ(StartsWithOptionExplicit(page), c.explicitly) << ToUtf8(c.script);
  }
}

}  // namespace
}  // namespace vexlo::server
