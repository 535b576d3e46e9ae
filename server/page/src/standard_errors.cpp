/*
 * Turns a failed call's HRESULT into the error number and text that a page shows. Codes of the
 * form 0x800Axxxx carry their number in the low 16 bits and are looked up by language in the
 * constant tables; other codes are matched against a list of status rows, where E_FAIL means
 * different things by phase, language and Option Explicit. ShowError builds on that lookup and
 * lets a description from the caller win over the table's text. The remaining functions word the
 * note for a page that ends too early and test whether a script begins with Option Explicit.
 */
#include "vexlo/server/page/standard_errors.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

// Run-time errors of VBScript; JScript gives the same numbers the same
// texts, but for the few in kJScriptRunTime.
constexpr StandardError kVBScriptRunTime[] = {
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {17, "Can't perform requested operation"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {48, "Error in loading DLL"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {74, "Can't rename with different drive"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {91, "Object variable not set"},
    {92, "For loop not initialized"},
    {94, "Invalid use of Null"},
    {322, "Can't create necessary temporary file"},
    {424, "Object required"},
    {429, "ActiveX component can't create object"},
    {430, "Class doesn't support Automation"},
    {432, "File name or class name not found during Automation operation"},
    {438, "Object doesn't support this property or method"},
    {440, "Automation error"},
    {445, "Object doesn't support this action"},
    {446, "Object doesn't support named arguments"},
    {447, "Object doesn't support current locale setting"},
    {448, "Named argument not found"},
    {449, "Argument not optional"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {451, "Object not a collection"},
    {453, "Specified DLL function not found"},
    {455, "Code resource lock error"},
    {457, "This key is already associated with an element of this collection"},
    {458, "Variable uses an Automation type not supported in VBScript"},
    {462, "The remote server machine does not exist or is unavailable"},
    {481, "Invalid picture"},
    {500, "Variable is undefined"},
    {501, "Illegal assignment"},
    {502, "Object not safe for scripting"},
    {503, "Object not safe for initializing"},
    {504, "Object not safe for creating"},
    {505, "Invalid or unqualified reference"},
    {506, "Class not defined"},
    {507, "An exception occurred"},
    {5016, "Regular Expression object expected"},
    {5017, "Syntax error in regular expression"},
    {5018, "Unexpected quantifier"},
    {5019, "Expected ']' in regular expression"},
    {5020, "Expected ')' in regular expression"},
    {5021, "Invalid range in character set"},
};

// For JScript this table is searched before kVBScriptRunTime, so an entry here wins over the same
// number there, as with 429. A number missing here, such as 13, falls through to the shared table.
// VBScript never looks here, so 5007 has no text in that language.
constexpr StandardError kJScriptRunTime[] = {
    {429, "Automation server can't create object"},
    {458, "Variable uses an Automation type not supported in JScript"},
    {5000, "Cannot assign to 'this'"},
    {5001, "Number expected"},
    {5002, "Function expected"},
    {5003, "Cannot assign to a function result"},
    {5004, "Cannot index object"},
    {5005, "String expected"},
    {5006, "Date object expected"},
    {5007, "Object expected"},
    {5008, "Illegal assignment"},
    {5009, "Undefined identifier"},
    {5010, "Boolean expected"},
    {5011, "Can't execute code from a freed script"},
    {5012, "Object member expected"},
    {5013, "VBArray expected"},
    {5014, "JScript object expected"},
    {5015, "Enumerator object expected"},
    {5022, "Exception thrown and not caught"},
    {5023, "Function does not have a valid prototype object"},
    {5024, "The URI to be encoded contains an invalid character"},
    {5025, "The URI to be decoded is not a valid encoding"},
    {5026, "The number of fractional digits is out of range"},
    {5027, "The precision is out of range"},
    {5028, "Array or arguments object expected"},
    {5029, "Array length must be a finite positive integer"},
    {5030, "Array length must be assigned a finite positive number"},
};

// ControlNumber looks here only for numbers from 1000 to 1099; an entry outside that range would
// never be found.
constexpr StandardError kVBScriptCompile[] = {
    {1001, "Out of memory"},
    {1002, "Syntax error"},
    {1003, "Expected ':'"},
    {1005, "Expected '('"},
    {1006, "Expected ')'"},
    {1007, "Expected ']'"},
    {1010, "Expected identifier"},
    {1011, "Expected '='"},
    {1012, "Expected 'If'"},
    {1013, "Expected 'To'"},
    {1014, "Expected 'End'"},
    {1015, "Expected 'Function'"},
    {1016, "Expected 'Sub'"},
    {1017, "Expected 'Then'"},
    {1018, "Expected 'Wend'"},
    {1019, "Expected 'Loop'"},
    {1020, "Expected 'Next'"},
    {1021, "Expected 'Case'"},
    {1022, "Expected 'Select'"},
    {1023, "Expected expression"},
    {1024, "Expected statement"},
    {1025, "Expected end of statement"},
    {1026, "Expected integer constant"},
    {1027, "Expected 'While' or 'Until'"},
    {1028, "Expected 'While', 'Until' or end of statement"},
    {1029, "Expected 'With'"},
    {1030, "Identifier too long"},
    {1031, "Invalid number"},
    {1032, "Invalid character"},
    {1033, "Unterminated string constant"},
    {1034, "Unterminated comment"},
    {1037, "Invalid use of 'Me' keyword"},
    {1038, "'loop' without 'do'"},
    {1039, "Invalid 'exit' statement"},
    {1040, "Invalid 'for' loop control variable"},
    {1041, "Name redefined"},
    {1042, "Must be first statement on the line"},
    {1043, "Cannot assign to non-ByVal argument"},
    {1044, "Cannot use parentheses when calling a Sub"},
    {1045, "Expected literal constant"},
    {1046, "Expected 'In'"},
    {1047, "Expected 'Class'"},
    {1048, "Must be defined inside a Class"},
    {1049, "Expected Let or Set or Get in property declaration"},
    {1050, "Expected 'Property'"},
    {1051, "Number of arguments must be consistent across properties specification"},
    {1052, "Cannot have multiple default property/method in a Class"},
    {1053, "Class initialize or terminate do not have arguments"},
    {1054, "Property set or let must have at least one argument"},
    {1055, "Unexpected 'Next'"},
    {1056, "'Default' can be specified only on 'Property' or 'Function' or 'Sub'"},
    {1057, "'Default' specification must also specify 'Public'"},
    {1058, "'Default' specification can only be on Property Get"},
};

// There is no falling back to the VBScript table: 1017 is missing here, so JScript gets no text
// for it, though VBScript has one. The same number can differ, as 1013 is "Expected 'To'" there
// and "Invalid number" here.
constexpr StandardError kJScriptCompile[] = {
    {1001, "Out of memory"},
    {1002, "Syntax error"},
    {1003, "Expected ':'"},
    {1004, "Expected ';'"},
    {1005, "Expected '('"},
    {1006, "Expected ')'"},
    {1007, "Expected ']'"},
    {1008, "Expected '{'"},
    {1009, "Expected '}'"},
    {1010, "Expected identifier"},
    {1011, "Expected '='"},
    {1012, "Expected '/'"},
    {1013, "Invalid number"},
    {1014, "Invalid character"},
    {1015, "Unterminated string constant"},
    {1016, "Unterminated comment"},
    {1018, "'return' statement outside of function"},
    {1019, "Can't have 'break' outside of loop"},
    {1020, "Can't have 'continue' outside of loop"},
    {1023, "Expected hexadecimal digit"},
    {1024, "Expected 'while'"},
    {1025, "Label redefined"},
    {1026, "Label not found"},
    {1027, "'default' can only appear once in a 'switch' statement"},
    {1028, "Expected identifier, string or number"},
    {1029, "Expected '@end'"},
    {1030, "Conditional compilation is turned off"},
    {1031, "Expected constant"},
    {1032, "Expected '@'"},
    {1033, "Expected 'catch'"},
    {1034, "Expected 'var'"},
};

// ShowError puts this in brackets after "Unspecified error", which by itself would not tell the
// reader which mistakes end in this code.
constexpr std::string_view kWineFailNote =
    "Wine's VBScript gives 0x80004005 without a text for a call on Nothing or Empty, Set of a value that is no "
    "object, New of an unknown class, a Sub called with the wrong number of arguments and a name not declared "
    "under Option Explicit";

// Goes with the row that reports 500, "Variable is undefined"; the note keeps the other causes in
// view, since the status alone cannot tell them apart.
constexpr std::string_view kExplicitNote =
    "Wine's VBScript gives 0x80004005 without a text for a name not declared under Option Explicit, and for a "
    "call on Nothing or Empty";

// FindStandardError takes the first row that fits. Each status has one row for all cases, except
// E_FAIL, whose four rows name four different cases, so at most one of them fits. A kAny row for
// E_FAIL set before them would hide them. A number of 0 means that there is no script error number
// to show, only the text.
std::vector<StatusRow> MakeStatusTable() {
  auto row = [](std::uint32_t status, const char* name, int number, std::string_view text, RowCase when = RowCase::kAny,
                std::string_view note = {}) {
    // The codes have their top bit set and do not fit a signed 32-bit HRESULT as literals, so they
    // come in unsigned and are cast here, keeping their bits.
    return StatusRow{static_cast<HRESULT>(status), name, StandardError{number, text, note}, when};
  };
  return {
      row(0x80020012, "DISP_E_DIVBYZERO", 11, "Division by zero"),
      row(0x8002000E, "DISP_E_BADPARAMCOUNT", 450, "Wrong number of arguments or invalid property assignment"),
      row(0x80020005, "DISP_E_TYPEMISMATCH", 13, "Type mismatch"),
      row(0x8002000A, "DISP_E_OVERFLOW", 6, "Overflow"),
      row(0x8002000B, "DISP_E_BADINDEX", 9, "Subscript out of range"),
      row(0x8002000D, "DISP_E_ARRAYISLOCKED", 10, "This array is fixed or temporarily locked"),
      row(0x80020001, "DISP_E_UNKNOWNINTERFACE", 438, "Object doesn't support this property or method"),
      row(0x80020003, "DISP_E_MEMBERNOTFOUND", 438, "Object doesn't support this property or method"),
      row(0x80020006, "DISP_E_UNKNOWNNAME", 438, "Object doesn't support this property or method"),
      row(0x80020004, "DISP_E_PARAMNOTFOUND", 448, "Named argument not found"),
      row(0x80020007, "DISP_E_NONAMEDARGS", 446, "Object doesn't support named arguments"),
      row(0x80020008, "DISP_E_BADVARTYPE", 458, "Variable uses an Automation type not supported in VBScript"),
      row(0x8002000C, "DISP_E_UNKNOWNLCID", 447, "Object doesn't support current locale setting"),
      row(0x8002000F, "DISP_E_PARAMNOTOPTIONAL", 449, "Argument not optional"),
      row(0x80020011, "DISP_E_NOTACOLLECTION", 451, "Object not a collection"),
      row(0x80020009, "DISP_E_EXCEPTION", 0, "Exception occurred"),
      row(0x80004001, "E_NOTIMPL", 445, "Object doesn't support this action"),
      row(0x80004002, "E_NOINTERFACE", 430, "Class doesn't support Automation"),
      row(0x8007000E, "E_OUTOFMEMORY", 7, "Out of memory"),
      row(0x80070057, "E_INVALIDARG", 5, "Invalid procedure call or argument"),
      row(0x80070005, "E_ACCESSDENIED", 70, "Permission denied"),
      row(0x80040154, "REGDB_E_CLASSNOTREG", 429, "ActiveX component can't create object"),
      row(0x800401F3, "CO_E_CLASSSTRING", 429, "ActiveX component can't create object"),
      row(0x80004003, "E_POINTER", 0, "Invalid pointer"),
      row(0x80004004, "E_ABORT", 0, "Operation aborted"),
      row(0x8000FFFF, "E_UNEXPECTED", 0, "Catastrophic failure"),
      row(0x80004005, "E_FAIL", 1002, "Syntax error", RowCase::kCompile),
      row(0x80004005, "E_FAIL", 500, "Variable is undefined", RowCase::kRunUnderOptionExplicit, kExplicitNote),
      row(0x80004005, "E_FAIL", 0, "Unspecified error", RowCase::kRunVBScript, kWineFailNote),
      row(0x80004005, "E_FAIL", 0, "Unspecified error", RowCase::kRunJScript),
  };
}

// The array's size is deduced, so a table can grow without a count to keep in step. The scan is
// linear: entries need no sorting, and of two with the same number the first would win. An unknown
// number gives null.
template <std::size_t N>
const StandardError* FindIn(const StandardError (&table)[N], int number) {
  const StandardError* found =
      std::find_if(std::begin(table), std::end(table), [&](const StandardError& e) { return e.number == number; });
  return found == std::end(table) ? nullptr : found;
}

// The text of a control-facility number in the page's language: the
// compile errors' numbers mean other things in the two languages.
const StandardError* ControlNumber(int number, pages::Language language) {
  bool js = language == pages::Language::kJScript;
  // This range is settled here, found or not: an unknown compile number gives null and is not
  // tried in the run-time tables.
  if (number >= 1000 && number < 1100) return js ? FindIn(kJScriptCompile, number) : FindIn(kVBScriptCompile, number);
  if (js) {
    if (const StandardError* n = FindIn(kJScriptRunTime, number)) return n;
  }
  return FindIn(kVBScriptRunTime, number);
}

}  // namespace

// Built on the first call, which C++ makes safe when several threads arrive at once. The vector is
// not changed afterwards, so the pointers FindStandardError hands out into it stay good; adding
// rows later could move them.
const std::vector<StatusRow>& StatusTable() {
  static const std::vector<StatusRow> table = MakeStatusTable();
  return table;
}

// The result points into the tables and is not the caller's to free. It is null when nothing fits,
// so callers must check it.
const StandardError* FindStandardError(HRESULT status, const ScriptContext& context) {
  auto bits = static_cast<std::uint32_t>(status);
  // For example, 0x800A01A8 has the upper half 0x800A and the lower half 0x01A8, which is 424,
  // "Object required". The work is done on unsigned bits because HRESULT is signed.
  if ((bits & 0xFFFF0000u) == 0x800A0000u) {
    return ControlNumber(static_cast<int>(bits & 0xFFFFu), context.language);
  }
  // What remains if neither branch below applies: running, and not VBScript. The phase is tested
  // first, so a compile error is kCompile in both languages, and optionExplicit counts only for
  // VBScript that is running.
  RowCase now = RowCase::kRunJScript;
  if (context.phase == ScriptPhase::kCompile) {
    now = RowCase::kCompile;
  } else if (context.language == pages::Language::kVBScript) {
    now = context.optionExplicit ? RowCase::kRunUnderOptionExplicit : RowCase::kRunVBScript;
  }
  for (const StatusRow& row : StatusTable()) {
    // E_FAIL from running VBScript under Option Explicit passes over the kCompile row and stops at
    // 500; without Option Explicit it goes on to the "Unspecified error" row with the longer note.
    if (row.status == status && (row.when == RowCase::kAny || row.when == now)) return &row.error;
  }
  return nullptr;
}

// Number and description are chosen separately. The description is the caller's if it has one,
// else the table's text, else the fallback.
ShownError ShowError(HRESULT status, std::u16string_view description, const ScriptContext& context,
                     std::u16string_view fallback) {
  ShownError shown;
  const StandardError* standard = FindStandardError(status, context);
  auto bits = static_cast<std::uint32_t>(status);
  // The same test as in FindStandardError. The number comes from the status itself, so it is shown
  // even when no table knows it, and also beside a caller's description.
  bool control = (bits & 0xFFFF0000u) == 0x800A0000u;
  if (control) {
    shown.number = std::to_string(bits & 0xFFFFu) + " (" + HexCode(status) + ")";
  } else if (standard != nullptr && standard->number != 0 && description.empty()) {
    shown.number = std::to_string(standard->number) + " (" + HexCode(status) + ")";
  } else {
    // Also reached by rows numbered 0, such as E_POINTER, and by a status that has no row.
    shown.number = HexCode(status);
  }
  if (!description.empty()) {
    shown.description = description;
  } else if (standard != nullptr) {
    shown.description = FromUtf8(standard->text);
    // The note explains the table's text, so it is left off when the caller brought its own
    // description.
    if (!standard->note.empty()) shown.description += u" (" + FromUtf8(standard->note) + u")";
  } else {
    shown.description = fallback;
  }
  return shown;
}

// With the blocks "If" and "For" this gives "the end of the page; still open: If, For", in the
// order they were passed.
std::string EndOfPageNote(const std::vector<std::string>& openBlocks) {
  std::string note = "the end of the page";
  if (openBlocks.empty()) return note;
  note += "; still open: ";
  for (std::size_t i = 0; i < openBlocks.size(); ++i) note += (i > 0 ? ", " : "") + openBlocks[i];
  return note;
}

// The first line that is neither blank nor a comment decides, so an Option Explicit after another
// statement is not found. A script with no such line gives false.
bool StartsWithOptionExplicit(const pages::Page& page) {
  std::u16string_view rest = page.script;
  while (!rest.empty()) {
    std::size_t end = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, end);
    // Without the test for npos, end + 1 would wrap to 0 on a last line without a newline; rest
    // would stay as it was and the loop would not end.
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    // The carriage return counts as blank, so an empty line ending in CR LF is skipped too.
    std::size_t first = line.find_first_not_of(u" \t\r");
    if (first == std::u16string_view::npos || line[first] == u'\'') continue;  // blank, or a comment
    return IsOptionExplicit(line);
  }
  return false;
}

// Reads the line from left to right with one position, i, shared by the two lambdas. Case does not
// matter, and spaces or tabs may stand before, between and after the words.
bool IsOptionExplicit(std::u16string_view line) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    std::size_t from = i;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    // Tells whether it moved, which lets the caller insist on a gap between the words:
    // "OptionExplicit" is refused.
    return i > from;
  };
  auto word = [&](std::u16string_view w) {
    // i never passes the end of the line, so the subtraction cannot wrap, and the loop below stays
    // inside the line.
    if (line.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      // Only the line's character is upper-cased, so w must be given in capitals. On a mismatch i
      // stays where it was.
      if (UpperAscii(line[i + k]) != w[k]) return false;
    }
    i += w.size();
    return true;
  };
  skipSpace();
  // The order carries the parse: each step starts where the one before left i, and || stops at the
  // first that fails.
  if (!word(u"OPTION") || !skipSpace() || !word(u"EXPLICIT")) return false;
  skipSpace();
  // The size is tested first, so line[i] is not read past the end. "Option Explicitly" fails here
  // on the "l"; a comment may follow, and so may the carriage return that StartsWithOptionExplicit
  // leaves when it cuts at the newline.
  return i == line.size() || line[i] == u'\'' || line[i] == u'\r';
}

}  // namespace vexlo::server
