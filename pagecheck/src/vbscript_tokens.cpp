// VBScript's tokens: every branch consumes at least one unit, so the scan
// ends after at most one step per unit.
#include "scan.h"
#include "vexlo/pagecheck/tokens.h"

namespace vexlo::pagecheck {
namespace {

using detail::Cursor;

bool IsNameStart(char16_t c) { return IsAsciiLetter(c) || c >= 0x80; }
bool IsNameUnit(char16_t c) { return IsAsciiLetterOrDigit(c) || c == u'_' || c >= 0x80; }

// Whether only blanks stand between the cursor and the end of its line.
bool RestOfLineBlank(const Cursor& at) {
  for (std::size_t i = 1;; ++i) {
    char16_t c = at.Peek(i);
    if (c == 0 || c == u'\n') return true;
    if (!detail::IsBlank(c)) return false;
  }
}

// Past a date literal (#...#) or a bracketed name ([...]) at the cursor: to
// its closer, or to the end of its line when it has none there.
void SkipEnclosed(Cursor& at, char16_t closer) {
  at.Next();
  while (!at.Done() && at.Peek() != u'\n' && at.Peek() != closer) at.Next();
  if (at.Peek() == closer) at.Next();
}

}  // namespace

std::vector<Token> TokenizeVBScript(std::u16string_view script) {
  std::vector<Token> out;
  Cursor at(script);
  bool spaced = false;
  auto lastIsStatementStart = [&] { return out.empty() || out.back().kind == TokenKind::kEnd; };
  while (!at.Done()) {
    char16_t c = at.Peek();
    if (detail::IsBlank(c) || c == 0) {
      at.Next();
      spaced = true;
      continue;
    }
    at.Begin();
    if (c == u'\n' || c == u':') {
      at.Next();
      at.Emit(out, TokenKind::kEnd, spaced);
      continue;
    }
    if (c == u'\'') {
      at.ToLineEnd();
      at.Emit(out, TokenKind::kComment, spaced);
      continue;
    }
    if (c == u'_' && RestOfLineBlank(at)) {
      // A line continuation: the statement goes on on the next line.
      at.ToLineEnd();
      if (!at.Done()) at.Next();
      spaced = true;
      continue;
    }
    if (c == u'"') {
      at.Next();
      while (!at.Done() && at.Peek() != u'\n') {
        if (at.Peek() == u'"') {
          at.Next();
          if (at.Peek() != u'"') break;
        }
        at.Next();
      }
      at.Emit(out, TokenKind::kString, spaced);
      continue;
    }
    if (c == u'#' || c == u'[') {
      SkipEnclosed(at, c == u'#' ? u'#' : u']');
      at.Emit(out, c == u'#' ? TokenKind::kDate : TokenKind::kName, spaced);
      continue;
    }
    if (c == u'&' && (LowerAscii(at.Peek(1)) == u'h' || LowerAscii(at.Peek(1)) == u'o') &&
        detail::IsHexDigit(at.Peek(2))) {
      at.Next();
      at.Next();
      while (detail::IsHexDigit(at.Peek())) at.Next();
      if (at.Peek() == u'&') at.Next();
      at.Emit(out, TokenKind::kNumber, spaced);
      continue;
    }
    if (IsAsciiDigit(c) ||
        (c == u'.' && IsAsciiDigit(at.Peek(1)) && (out.empty() || out.back().kind != TokenKind::kName || spaced))) {
      detail::SkipDecimal(at);
      at.Emit(out, TokenKind::kNumber, spaced);
      continue;
    }
    if (IsNameStart(c)) {
      while (IsNameUnit(at.Peek())) at.Next();
      if (lastIsStatementStart() && EqualsIgnoringAsciiCase(at.Since(), u"Rem") &&
          (at.Peek() == 0 || detail::IsBlank(at.Peek()) || at.Peek() == u'\n')) {
        at.ToLineEnd();
        at.Emit(out, TokenKind::kComment, spaced);
        continue;
      }
      at.Emit(out, TokenKind::kName, spaced);
      continue;
    }
    at.Next();
    if ((c == u'<' && (at.Peek() == u'>' || at.Peek() == u'=')) || (c == u'>' && at.Peek() == u'=')) at.Next();
    constexpr std::u16string_view kPunct = u"(),.=<>&+-*/\\^;";
    at.Emit(out, kPunct.find(c) != std::u16string_view::npos ? TokenKind::kPunct : TokenKind::kOther, spaced);
  }
  return out;
}

}  // namespace vexlo::pagecheck
