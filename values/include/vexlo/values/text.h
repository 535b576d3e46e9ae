// Text operations over views. Positions count code units from 1; searches
// and comparisons are binary. None allocates per code unit.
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
// Errors: 5 for n < 0.
std::u16string_view Left(std::u16string_view text, std::int64_t n);
std::u16string_view Right(std::u16string_view text, std::int64_t n);
// Removes U+0020 only, at both ends.
std::u16string_view Trim(std::u16string_view text) noexcept;
// InStr(start, searched, sought): position from 1, 0 when absent. An empty
// sought text is found at start (when start lies within the text).
// Errors: 5 for start < 1.
std::int64_t InStr(std::int64_t start, std::u16string_view searched, std::u16string_view sought);
// InStrRev(searched, sought, -1): position of the last occurrence, 0 when
// absent (and in the empty text); an empty sought text is found at the end
// (the length of searched).
std::int64_t InStrRev(std::u16string_view searched, std::u16string_view sought) noexcept;

// LCase: A-Z lowered, every other code unit kept (deterministic; no other
// letter becomes an ASCII one). Errors: 7.
Variant LCase(std::u16string_view text);
constexpr char16_t LowerAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
// a-z raised, every other code unit kept.
constexpr char16_t UpperAscii(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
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

// Replace(text, find, replacement, 1, -1): non-overlapping, left to right,
// inserted text not searched again; an empty find leaves the text as it is.
// Errors: 7.
Variant Replace(std::u16string_view text, std::u16string_view find, std::u16string_view replacement);
// Split(text, delimiter, -1): a zero-based VT_ARRAY|VT_VARIANT of VT_BSTR
// pieces; the empty text gives no elements; an empty delimiter gives the
// whole text as one piece. Errors: 7.
Variant Split(std::u16string_view text, std::u16string_view delimiter);
// UBound of a one-dimensional array (-1 for one without elements).
// Errors: 13 when v is not an array, 9 for an array that was never made.
std::int32_t UBound(const VARIANT& v);
// The lowest index of a one-dimensional array (0 for those of Split). Errors: as UBound.
std::int32_t LBound(const VARIANT& v);
// Element k of a one-dimensional array, as a copy. Errors: 9 outside the
// array, 13 not an array or an element kind without a Variant form, 7.
Variant Element(const VARIANT& v, std::int32_t k);

// The for-each loop: f(Variant) for a copy of every element, lowest index
// first; the bounds are read once. Errors: those of UBound and Element, and f's.
template <class F>
void ForEach(const VARIANT& array, F&& f) {
  const std::int64_t hi = UBound(array);
  for (std::int64_t k = LBound(array); k <= hi; ++k) f(Element(array, static_cast<std::int32_t>(k)));
}

// Asc: the code of the first code unit in the host's ANSI code page.
// Errors: 5 for the empty text.
std::int16_t Asc(std::u16string_view text);
// Chr: the character with that code in the ANSI code page (0-127 are ASCII
// everywhere; codes 32768-65535 are taken as their signed 16-bit form). Codes
// beyond 127 are looked up in the code table, the lowest code unit winning:
// slow, and no call site needs them. Errors: 5 when the code page has no
// single character for the code, and outside -32768..65535.
char16_t Chr(std::int32_t code);

// The Variant forms: Null in gives Null out; the argument is taken in its
// text form. Errors: as above, and those of TextOf.
Variant Len(const VARIANT& x);
Variant Mid(const VARIANT& x, std::int64_t start, std::int64_t length);
Variant Trim(const VARIANT& x);
Variant LCase(const VARIANT& x);
// InStr(1, searched, sought) with Null in either giving Null.
Variant InStr(const VARIANT& searched, const VARIANT& sought);

// A counted loop 1..bound: the number of passes for a bound read once as a
// number (fraction dropped, below 1 none). Errors: 94 for Null, 13 for text
// that does not read and for arrays.
std::int64_t LoopPasses(const VARIANT& bound);

}  // namespace vexlo
