// Text form, reading text as a number, and the conversions of values.
//
// Reading text as a number accepts exactly the core form: optional spaces
// (U+0020), an optional sign (+ or -), the digits 0-9 with at most one full
// stop among or around them (at least one digit), an optional exponent (E or
// e, optional sign, digits), optional spaces. No locale extras are accepted:
// no digit grouping, currency sign, parentheses, trailing sign, hexadecimal or
// octal prefix, and no digits outside ASCII.
//
// Every operation that needs text or a number replaces an object by its
// default value (a property get of DISPID_VALUE); a failing read raises the
// object's own error, a null object reference Error(424). A VT_UNKNOWN is
// asked for IDispatch first (13 when it has none). By-reference values are
// followed.
//
// Numbers are VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_BOOL, the other whole
// kinds (VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT),
// VT_DECIMAL and VT_DATE:
//   VT_DATE     its day count as a double (as Automation converts a date to a
//               number), so CDbl gives the day count and CInt, CLng, CCur and
//               CBool convert that double; its text form is the one the page's
//               own script shows (platform::DateText: the system's conversion
//               for the user's locale on Windows, the Chinese (PRC) forms
//               "2026/12/21 1:05:09", "2026/12/21", "1:05:09" elsewhere). A
//               date is not numeric for IsNumeric, as in page scripts, and Int
//               gives a date.
//   VT_DECIMAL  kept exact: CInt and CLng round it half to even, CCur at the
//               fourth decimal, half to even (6 beyond the currency range),
//               CDbl gives the nearest double, Int a decimal. Comparisons and
//               arithmetic take both kinds as their nearest double (a VT_R8
//               result); no method compares or adds them.
// VT_ERROR (no call site passes one), VT_RECORD, arrays and every other kind
// have neither a text form nor a number: a type mismatch (13).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/platform/datetext.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// The text form of a value, or Null:
//   Empty            the empty text
//   whole kinds      decimal digits, "-" when negative ("123", "-5")
//   VT_R8 / VT_R4    at most 15 / 7 significant digits, trailing zeros and a
//                    bare full stop dropped ("2.5", "0.1"); exponent form
//                    when the decimal exponent is at least 15 / 7 or below
//                    -4: mantissa, "E", sign, at least two digits ("1E+20",
//                    "1E-05", "1.5E+300"); negative zero is "0"; NaN and the
//                    infinities "NaN", "Infinity", "-Infinity"
//   VT_CY            the exact decimal, fraction without trailing zeros
//                    ("-0.5", "922337203685477.5807")
//   VT_BOOL          "True" or "False"
//   VT_DECIMAL       the exact decimal, no exponent, trailing zeros dropped
//                    ("-123.45", "0.0000000000000000000000000001")
//   VT_DATE          see above; 6 for a date outside the years 100 to 9999
// The view stays valid while this object
// and the value it was taken from live unchanged. Short forms (numbers,
// Booleans) live inside the object: taking a text form never allocates unless
// an object's default value must be read.
class TextForm {
 public:
  TextForm() noexcept = default;
  TextForm(const TextForm&) = delete;
  TextForm& operator=(const TextForm&) = delete;
  TextForm(TextForm&& o) noexcept;
  TextForm& operator=(TextForm&&) = delete;

  bool IsNull() const noexcept { return null_; }
  std::u16string_view View() const noexcept { return view_; }

 private:
  friend TextForm TextOf(const VARIANT& v);
  bool null_ = false;
  std::u16string_view view_;
  Variant keep_;                                    // an object's default value, when the view points into it
  char16_t buf_[platform::kDateTextCapacity] = {};  // also room for every number
};

// The text form (Null gives a Null TextForm). Errors: 13 for an array or a
// kind without a text form, 6 for a date without one; the object's error
// when its default value fails.
TextForm TextOf(const VARIANT& v);
// CStr as a view: the same, but Null is an error. Errors: 94 for Null, as TextOf.
TextForm CStrView(const VARIANT& v);
// CStr: a VT_BSTR value. Errors: 94 for Null, 13 as TextOf, 7 out of memory.
Variant CStr(const VARIANT& v);

// Reads a whole text as a number of the core form: the nearest double, or
// an infinity when the number lies beyond the range of doubles; nullopt when
// the text does not read.
std::optional<double> ParseNumber(std::u16string_view text) noexcept;
// Reads a whole text exactly as currency (ten-thousandths, the fifth decimal
// onward rounded half to even). nullopt when it does not read as a number;
// Error(6) when it reads but lies outside the currency range.
std::optional<std::int64_t> ParseCurrency(std::u16string_view text);

// Rounds to a whole number, a half going to the even neighbour.
double RoundHalfEven(double x) noexcept;

// Conversions. Errors: 94 for Null, 13 for text that does not read (see the
// header comment) and for arrays, 6 outside the range of the kind.
// Text is read exactly (never through a double), then rounded half to even.
// CBool also takes the words True and False, alone, in any letter case; a
// number is True unless it is 0. CCur of a floating-point number reads its
// shortest decimal form (the digits that read back as the same number: 1.00005
// is 1.00005, not the binary value just below it) as text is read, so
// CCur(1.00005) and CCur("1.00005") agree.
bool CBool(const VARIANT& v);
std::int64_t CCur(const VARIANT& v);  // ten-thousandths
std::int16_t CInt(const VARIANT& v);
std::int32_t CLng(const VARIANT& v);
// The value read as a double, as a counted loop reads its bound: Empty 0,
// Boolean -1 or 0, numbers, text that reads. Errors: 94, 13, 6 for text
// beyond the range of doubles.
double CDbl(const VARIANT& v);
// Floor in the kind of x (text read as VT_R8, a Boolean as VT_I2); Empty
// gives 0 (VT_I2), Null Null. Errors: 13 for text that does not read and
// other kinds, 6 for text beyond the range of doubles and for the lowest
// currency values (their floor lies outside the range).
Variant Int(const VARIANT& x);

// Whether x is or reads as a number (Empty included; text by the core form
// alone, so "1e400" is numeric although CDbl of it overflows). Never fails:
// an object whose default value cannot be read is not numeric.
bool IsNumeric(const VARIANT& x) noexcept;
// Whether x is Null (objects are not looked into).
bool IsNull(const VARIANT& x) noexcept;

// Three-valued results of comparisons and logic.
enum class Tri : std::int8_t { kFalse, kTrue, kNull };
// A condition: Null counts as false.
constexpr bool Cond(Tri t) noexcept { return t == Tri::kTrue; }
constexpr Tri TriOf(bool b) noexcept { return b ? Tri::kTrue : Tri::kFalse; }
Tri Or(Tri a, Tri b) noexcept;
Tri And(Tri a, Tri b) noexcept;
Tri Not(Tri a) noexcept;

// Comparisons: objects replaced by their default value, Null gives Null,
// numbers by value (whole numbers and currency exactly), texts binary and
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
// floating-point operand gives VT_R8; otherwise a currency operand gives
// VT_CY (exact, except a product of two currencies, which is rounded).
// Errors: 13 for other kinds (text included), 6 for currency out of range.
Variant Add(const VARIANT& a, const VARIANT& b);
Variant Subtract(const VARIANT& a, const VARIANT& b);
Variant Multiply(const VARIANT& a, const VARIANT& b);
// a & b: text forms joined; Null on one side counts as the empty text, on
// both sides gives Null. Errors: 13, 7.
Variant Concat(const VARIANT& a, const VARIANT& b);

}  // namespace vexlo
