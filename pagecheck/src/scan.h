// What the two tokenizers share: a cursor over the script that keeps the
// line and column of each token, and the scan of a decimal number.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "vexlo/pagecheck/tokens.h"
#include "vexlo/values/text.h"

namespace vexlo::pagecheck::detail {

inline bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0xA0 || c == 0xFEFF || c == 0x3000;
}
inline bool IsHexDigit(char16_t c) { return IsAsciiDigit(c) || (LowerAscii(c) >= u'a' && LowerAscii(c) <= u'f'); }

class Cursor {
 public:
  explicit Cursor(std::u16string_view script) : text_(script) {}

  bool Done() const noexcept { return pos_ >= text_.size(); }
  char16_t Peek(std::size_t ahead = 0) const noexcept {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : char16_t(0);
  }
  std::size_t Pos() const noexcept { return pos_; }
  // Moves on one unit, counting the line break it passes.
  void Next() noexcept {
    if (text_[pos_] == u'\n') {
      ++line_;
      lineStart_ = pos_ + 1;
    }
    ++pos_;
  }
  // Moves on to the next line break (not past it).
  void ToLineEnd() noexcept {
    while (!Done() && Peek() != u'\n') ++pos_;
  }
  void Begin() noexcept {
    begin_ = pos_;
    beginLine_ = line_;
    beginColumn_ = static_cast<int>(pos_ - lineStart_);
  }
  void Emit(std::vector<Token>& out, TokenKind kind, bool& spaced) {
    out.push_back(Token{kind, text_.substr(begin_, pos_ - begin_), beginLine_, beginColumn_, spaced});
    spaced = false;
  }
  std::u16string_view Since() const noexcept { return text_.substr(begin_, pos_ - begin_); }

 private:
  std::u16string_view text_;
  std::size_t pos_ = 0, lineStart_ = 0, begin_ = 0;
  int line_ = 1, beginLine_ = 1, beginColumn_ = 0;
};

// Moves past a decimal number at the cursor: its digits, a fraction after a
// '.', and an exponent ('e', an optional sign, digits) only when a digit
// follows, so "1e" and "1e+" leave the 'e' as the start of a name.
inline void SkipDecimal(Cursor& at) noexcept {
  while (IsAsciiDigit(at.Peek())) at.Next();
  if (at.Peek() == u'.') {
    at.Next();
    while (IsAsciiDigit(at.Peek())) at.Next();
  }
  if (LowerAscii(at.Peek()) == u'e' &&
      (IsAsciiDigit(at.Peek(1)) || ((at.Peek(1) == u'+' || at.Peek(1) == u'-') && IsAsciiDigit(at.Peek(2))))) {
    at.Next();
    at.Next();
    while (IsAsciiDigit(at.Peek())) at.Next();
  }
}

}  // namespace vexlo::pagecheck::detail
