// The script runtime: the operators and functions of the page scripts that
// the methods themselves do not need, for the naive port the benchmarks
// measure against, the tests and the fuzzers' oracles. The module does not
// link it. Values are taken as the conversions take them (see
// vexlo/values/convert.h): objects replaced by their default value,
// by-reference values followed.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/variant.h"

namespace vexlo::runtime {

// Floor in the kind of x (text read as VT_R8, a Boolean as VT_I2; a date
// stays a date and a decimal an exact decimal); Empty gives 0 (VT_I2), Null
// Null. Errors: 13 for text that does not read and
// other kinds, 6 for text beyond the range of doubles and for the lowest
// currency values (their floor lies outside the range).
Variant Int(const VARIANT& x);

// Whether x is or reads as a number (Empty and decimals included, dates not,
// as in page scripts; text by the core form alone, so "1e400" is numeric
// although CDbl of it overflows). Never fails:
// an object whose default value cannot be read is not numeric.
bool IsNumeric(const VARIANT& x) noexcept;

// Three-valued results of comparisons and logic.
enum class Tri : std::int8_t { kFalse, kTrue, kNull };
// A condition: Null counts as false.
constexpr bool Cond(Tri t) noexcept { return t == Tri::kTrue; }
constexpr Tri TriOf(bool b) noexcept { return b ? Tri::kTrue : Tri::kFalse; }
Tri Or(Tri a, Tri b) noexcept;
Tri And(Tri a, Tri b) noexcept;
Tri Not(Tri a) noexcept;

// Comparisons: objects replaced by their default value, Null gives Null,
// numbers by value (whole numbers and currency exactly; dates and decimals
// as their nearest double), texts binary and
// ordered code unit by code unit, Empty as 0 or the empty text, a number
// below any text. Errors: 13 for arrays and kinds without a number, the
// object's error.
Tri Equal(const VARIANT& a, const VARIANT& b);
Tri NotEqual(const VARIANT& a, const VARIANT& b);
Tri Less(const VARIANT& a, const VARIANT& b);
Tri LessEqual(const VARIANT& a, const VARIANT& b);
Tri Greater(const VARIANT& a, const VARIANT& b);
Tri GreaterEqual(const VARIANT& a, const VARIANT& b);

// Arithmetic on numbers, Empty (0) and Null (gives Null). Whole operands give
// VT_I2, widening to VT_I4 and then VT_R8, so it never overflows; a
// floating-point operand (dates and decimals included) gives VT_R8; otherwise
// a currency operand gives VT_CY (exact, except a product of two currencies,
// which is rounded).
// Errors: 13 for other kinds (text included), 6 for currency out of range.
Variant Add(const VARIANT& a, const VARIANT& b);
Variant Subtract(const VARIANT& a, const VARIANT& b);
Variant Multiply(const VARIANT& a, const VARIANT& b);
// a & b: text forms joined; Null on one side counts as the empty text, on
// both sides gives Null. Errors: 13, 7.
Variant Concat(const VARIANT& a, const VARIANT& b);

// Text functions over views, positions counting code units from 1.
// Errors: 5 for n < 0.
std::u16string_view Left(std::u16string_view text, std::int64_t n);
std::u16string_view Right(std::u16string_view text, std::int64_t n);
// InStrRev(searched, sought, -1): position of the last occurrence, 0 when
// absent (and in the empty text); an empty sought text is found at the end
// (the length of searched).
std::int64_t InStrRev(std::u16string_view searched, std::u16string_view sought) noexcept;

// LCase: A-Z lowered, every other code unit kept (deterministic; no other
// letter becomes an ASCII one). Errors: 7.
Variant LCase(std::u16string_view text);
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

}  // namespace vexlo::runtime
