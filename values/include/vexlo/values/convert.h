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
//               "2026/12/21 1:05:09", "2026/12/21", "1:05:09" elsewhere).
//   VT_DECIMAL  kept exact: CInt and CLng round it half to even, CCur at the
//               fourth decimal, half to even (6 beyond the currency range),
//               CDbl gives the nearest double.
// (The script runtime's IsNumeric, Int, comparisons and arithmetic take
// both kinds too; see vexlo/runtime/runtime.h.)
// VT_ERROR (no call site passes one), VT_RECORD, arrays and every other kind
// have neither a text form nor a number: a type mismatch (13).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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

// The value an operation works on: by-reference values followed, and an
// object (VT_DISPATCH, or VT_UNKNOWN asked for IDispatch) replaced by its
// default value, again while that is an object, at most 8 objects deep. Each
// default value is read once and kept alive here while the view is used.
// Errors: 424 for a null object, 13 for an unknown without IDispatch or an
// object nested deeper, the object's own error when the read fails.
class Resolved {
 public:
  explicit Resolved(const VARIANT& v);
  Resolved(const Resolved&) = delete;
  Resolved& operator=(const Resolved&) = delete;

  const VARIANT& operator*() const noexcept { return value_; }
  const VARIANT* operator->() const noexcept { return &value_; }
  // Hands over the default value the view points into (Empty when the value
  // was no object); the view stays valid while the result lives.
  [[nodiscard]] Variant TakeKeep() noexcept { return std::move(keep_); }

 private:
  VARIANT value_;
  Variant keep_;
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
// The greatest whole number not above a value and the least not below it,
// the value read as CDbl reads it but a decimal exactly (1.99999999999999999999
// lies between 1 and 2, though its nearest double is 2). Whole numbers beyond
// 2^53 come back rounded to a double; NaN gives NaN twice. Errors: as CDbl.
struct WholeNeighbours {
  double floor;
  double ceiling;
};
WholeNeighbours WholeNeighboursOf(const VARIANT& v);
// Whether x is Null (objects are not looked into).
bool IsNull(const VARIANT& x) noexcept;

}  // namespace vexlo
