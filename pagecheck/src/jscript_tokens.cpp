// JScript's tokens: every branch consumes at least one unit, so the scan
// ends after at most one step per unit.
#include <array>

#include "scan.h"
#include "vexlo/pagecheck/tokens.h"

namespace vexlo::pagecheck {
namespace {

using detail::Cursor;

// Cuts a JScript source into comment, string, regular expression, number, name and operator tokens
// in one forward pass. The loop picks a branch by the first units of a token, moves the cursor to
// the token's end and emits it into out. The order of the branches matters: comments are tried
// before regular expressions, and both before operators, since all of them can start with a slash.
// Only the slash needs the tokens already emitted, which RegExpMayFollow reads backwards.
bool IsNameStart(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u'$' || c >= 0x80; }
bool IsNameUnit(char16_t c) { return IsNameStart(c) || IsAsciiDigit(c); }

// Whether a '/' after this token starts a regular expression rather than
// dividing: after an operator, an opening bracket, a keyword or nothing.
bool RegExpMayFollow(const std::vector<Token>& out) {
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    if (it->kind == TokenKind::kComment) continue;
    if (it->kind == TokenKind::kName) {
      constexpr std::array<std::u16string_view, 9> kBefore = {u"return", u"typeof", u"in",    u"of",  u"new",
                                                              u"delete", u"void",   u"throw", u"case"};
      for (std::u16string_view k : kBefore)
        if (it->text == k) return true;
      return false;
    }
    if (it->kind == TokenKind::kPunct) return it->text != u")" && it->text != u"]" && it->text != u"}";
    // After a value such as a number, a string or another regular expression the slash divides.
    return false;
  }
  return true;
}

// The operators of more than one unit, longest first.
constexpr std::array<std::u16string_view, 26> kLongPunct = {
    u">>>=", u"===", u"!==", u">>>", u"<<=", u">>=", u"==", u"!=", u"<=", u">=", u"&&", u"||", u"++",
    u"--",   u"+=",  u"-=",  u"*=",  u"/=",  u"%=",  u"&=", u"|=", u"^=", u"<<", u">>", u"=>", u"**"};

}  // namespace

std::vector<Token> TokenizeJScript(std::u16string_view script) {
  std::vector<Token> out;
  Cursor at(script);
  bool spaced = false;
  while (!at.Done()) {
    char16_t c = at.Peek();
    if (detail::IsBlank(c) || c == u'\n' || c == 0 || c == 0x2028 || c == 0x2029) {
      at.Next();
      spaced = true;
      continue;
    }
    at.Begin();
    if (c == u'/' && at.Peek(1) == u'/') {
      at.ToLineEnd();
      at.Emit(out, TokenKind::kComment, spaced);
      continue;
    }
    if (c == u'/' && at.Peek(1) == u'*') {
      at.Next();
      at.Next();
      while (!at.Done() && !(at.Peek() == u'*' && at.Peek(1) == u'/')) at.Next();
      if (!at.Done()) {
        at.Next();
        at.Next();
      }
      at.Emit(out, TokenKind::kComment, spaced);
      continue;
    }
    if (c == u'"' || c == u'\'') {
      at.Next();
      while (!at.Done() && at.Peek() != c && at.Peek() != u'\n') {
        // The backslash is skipped here and the unit after it below, so an escaped quote does not
        // end the string.
        if (at.Peek() == u'\\' && at.Peek(1) != 0) at.Next();
        at.Next();
      }
      if (at.Peek() == c) at.Next();
      at.Emit(out, TokenKind::kString, spaced);
      continue;
    }
    if (c == u'/' && RegExpMayFollow(out)) {
      at.Next();
      bool inClass = false;
      while (!at.Done() && at.Peek() != u'\n') {
        char16_t r = at.Peek();
        // Inside a class a slash is plain text: /[/]\//g ends at its fourth slash, as the second
        // is in a class and the third is escaped.
        if (r == u'/' && !inClass) break;
        if (r == u'\\' && at.Peek(1) != 0 && at.Peek(1) != u'\n') at.Next();
        if (r == u'[') inClass = true;
        if (r == u']') inClass = false;
        at.Next();
      }
      if (at.Peek() == u'/') at.Next();
      while (IsNameUnit(at.Peek())) at.Next();
      at.Emit(out, TokenKind::kRegExp, spaced);
      continue;
    }
    if (IsAsciiDigit(c) || (c == u'.' && IsAsciiDigit(at.Peek(1)))) {
      if (c == u'0' && LowerAscii(at.Peek(1)) == u'x') {
        at.Next();
        at.Next();
        while (detail::IsHexDigit(at.Peek())) at.Next();
      } else {
        detail::SkipDecimal(at);
      }
      at.Emit(out, TokenKind::kNumber, spaced);
      continue;
    }
    if (IsNameStart(c)) {
      while (IsNameUnit(at.Peek())) at.Next();
      at.Emit(out, TokenKind::kName, spaced);
      continue;
    }
    std::size_t length = 1;
    // The first match wins, so a longer operator must stand before its own beginnings: with >>
    // ahead of it, >>>= would be cut into >> and >=.
    for (std::u16string_view p : kLongPunct) {
      bool match = true;
      for (std::size_t i = 0; i < p.size() && match; ++i) match = at.Peek(i) == p[i];
      if (match) {
        length = p.size();
        break;
      }
    }
    for (std::size_t i = 0; i < length; ++i) at.Next();
    constexpr std::u16string_view kPunct = u"{}()[];,.<>=!+-*/%&|^~?:";
    at.Emit(out, kPunct.find(c) != std::u16string_view::npos ? TokenKind::kPunct : TokenKind::kOther, spaced);
  }
  return out;
}

}  // namespace vexlo::pagecheck
