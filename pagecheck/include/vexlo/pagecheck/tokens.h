// The tokens of a page's script, as the checker reads them: enough of
// VBScript and JScript to find names, literals, calls and blocks. Any text
// is taken (a broken script gives tokens too), in one pass with no
// backtracking, so no input makes the tokenizers crash or take long.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo::pagecheck {

enum class TokenKind : std::uint8_t {
  kName,     // a name or keyword; VBScript's [bracketed names] too
  kNumber,   // 12, 1.5e3, &HFF, 0x1F
  kString,   // with its quotes, as written
  kDate,     // VBScript: #2024-01-01#
  kRegExp,   // JScript: /a+/g
  kPunct,    // an operator or bracket: ( ) , . = <> === { } ...
  kComment,  // VBScript ' and Rem; JScript // and /* */, as written
  kEnd,      // VBScript: a statement's end, a line break ("\n") or ':'
  kOther,    // a unit neither language gives a meaning here
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  std::u16string_view text;  // a view into the script
  int line = 1;              // the script line, 1-based
  int column = 0;            // units before it on its line, 0-based
  bool spaced = false;       // a blank stands right before it
};

// The tokens of a VBScript script: strings with "" inside, comments to the
// end of the line, a " _" line continuation joining lines (no kEnd for its
// break), ':' and unjoined line breaks as kEnd. Errors: none; an unclosed
// string or date ends at its line's end.
std::vector<Token> TokenizeVBScript(std::u16string_view script);

// The tokens of a JScript script: strings with escapes, // and /* */
// comments, regular expression literals where a value may start, line
// breaks as blanks. Errors: none; an unclosed string, comment or regular
// expression ends at the line's (the comment at the script's) end.
std::vector<Token> TokenizeJScript(std::u16string_view script);

}  // namespace vexlo::pagecheck
