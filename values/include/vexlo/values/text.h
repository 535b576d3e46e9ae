// Text operations over views. Positions count code units from 1; searches
// and comparisons are binary. None allocates per code unit. The rest of the
// script's text functions are the runtime's (vexlo/runtime/runtime.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// The longest text the project makes, in code units: 0x7FFFFFF0 bytes, well
// inside what SysAllocStringLen accepts on every platform, and far enough
// from the end of a 32-bit length that size sums cannot wrap.
inline constexpr std::uint64_t kMaxTextUnits = 0x7FFFFFF0u / sizeof(char16_t);

// A fresh text of units code units, to be filled in place by the caller.
// Errors: 7 when units exceeds kMaxTextUnits (refused before anything is
// allocated) or the allocation fails.
[[nodiscard]] platform::Bstr AllocText(std::uint64_t units);

// Mid(text, start, length). Errors: 5 for start < 1 or length < 0.
std::u16string_view Mid(std::u16string_view text, std::int64_t start, std::int64_t length);
// Mid(text, start) to the end. Errors: 5 for start < 1.
std::u16string_view Mid(std::u16string_view text, std::int64_t start);
// Removes U+0020 only, at both ends.
std::u16string_view Trim(std::u16string_view text) noexcept;
// InStr(start, searched, sought): position from 1, 0 when absent. An empty
// sought text is found at start (when start lies within the text).
// Errors: 5 for start < 1.
std::int64_t InStr(std::int64_t start, std::u16string_view searched, std::u16string_view sought);
// A-Z lowered, every other code unit kept.
constexpr char16_t LowerAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
// a-z raised, every other code unit kept.
constexpr char16_t UpperAscii(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
// Whether c is an ASCII digit 0-9, an ASCII letter A-Z or a-z, or either;
// no digit or letter of another script counts.
constexpr bool IsAsciiDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool IsAsciiLetter(char16_t c) noexcept { return UpperAscii(c) >= u'A' && UpperAscii(c) <= u'Z'; }
constexpr bool IsAsciiLetterOrDigit(char16_t c) noexcept { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// Whether a and b are the same text when A-Z and a-z count as the same
// letters; no other code unit is folded. Never fails.
constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}
// Whether text begins with prefix, letter case compared as above.
constexpr bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}
// The same for bytes (header names, file extensions, registry keys): only
// the ASCII letters are folded, so UTF-8 and other bytes compare as they are.
constexpr char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
constexpr char UpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiLetter(char c) noexcept { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }
constexpr bool IsAsciiLetterOrDigit(char c) noexcept { return IsAsciiLetter(c) || IsAsciiDigit(c); }
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A counted loop 1..bound: the number of passes for a bound read once as a
// number (fraction dropped, a decimal's exactly; below 1 none). Errors: 94
// for Null, 13 for text that does not read and for arrays, 6 for text beyond
// the range of doubles.
std::int64_t LoopPasses(const VARIANT& bound);

}  // namespace vexlo
