// The standard numbers and English texts of the errors page scripts meet,
// for the reports a script engine gives without a description (Wine's
// engines leave many so: 1 / 0 as 0x80020012, a JScript call with too few
// arguments as 0x8002000E, every VBScript compile error as 0x80004005), and
// the text of an error the engine gave no line for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/com.h"

namespace vexlo::server {

// When the engine reported the error: while it compiled the page (before
// any of it ran), or while the page ran.
enum class ScriptPhase { kCompile, kRun };

// What is known of the page an error came from, beside the status.
struct ScriptContext {
  pages::Language language = pages::Language::kVBScript;
  ScriptPhase phase = ScriptPhase::kRun;
  bool optionExplicit = false;  // the page starts with Option Explicit (VBScript)
};

// One row of the table: the number a script sees for the status (Err.Number
// in VBScript, e.number & 0xFFFF in JScript; 0 when the status itself is the
// number), its standard English text, and a note on what else the status
// stands for under the engines that give it without a text (may be empty).
struct StandardError {
  int number = 0;
  std::string_view text;
  std::string_view note;
};

// The standard error of a status, or null when the table has none. The
// table: a control-facility status 0x800A0000 + n gives n with the text of
// that number in the page's language (run-time and compile errors of
// VBScript and JScript); the dispatch, COM and Windows statuses the engines
// pass on give the number and text VBScript maps them to (0x80020012 11
// "Division by zero", 0x8002000E 450 "Wrong number of arguments or invalid
// property assignment", ...); 0x80004005 gives 1002 "Syntax error" while
// compiling, 500 "Variable is undefined" when a page under Option Explicit
// runs, else "Unspecified error". Errors: none.
const StandardError* FindStandardError(HRESULT status, const ScriptContext& context);

// Which reports of a status a row is for.
enum class RowCase {
  kAny,
  kCompile,                 // reported while compiling
  kRunUnderOptionExplicit,  // while a VBScript page under Option Explicit runs
  kRunVBScript,             // while another VBScript page runs
  kRunJScript,              // while a JScript page runs
};

// Every row of the table for statuses outside the control facility, in
// order, for the documentation and its test. Errors: none.
struct StatusRow {
  HRESULT status;
  const char* name;  // the status's symbolic name, "DISP_E_DIVBYZERO"
  StandardError error;
  RowCase when;
};
const std::vector<StatusRow>& StatusTable();

// The number and description an error block and the log show: the
// engine's description when it gave one, else the table's text (with its
// note in parentheses), else fallback (the system's text); the number as
// "11 (0x80020012)": the table's number and the status as reported, or the
// status alone. Errors: none.
struct ShownError {
  std::string number;
  std::u16string description;
};
ShownError ShowError(HRESULT status, std::u16string_view description, const ScriptContext& context,
                     std::u16string_view fallback);

// Where an error is that the engine gave no line for (a compile error at
// the end of the page: a block not closed): "the end of the page", and
// with the blocks still open there, outermost first, each as the caller
// names it ("If from line 2"), "the end of the page; still open: If from
// line 2, For from line 4". Errors: none.
std::string EndOfPageNote(const std::vector<std::string>& openBlocks);

// True when a line is the statement Option Explicit (any letter case and
// spacing, a comment after it allowed). Errors: none.
bool IsOptionExplicit(std::u16string_view line);
// True when a page's script starts with Option Explicit: its first line
// that is neither blank nor a comment is that statement. Errors: none.
bool StartsWithOptionExplicit(const pages::Page& page);

}  // namespace vexlo::server
