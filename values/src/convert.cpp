#include "vexlo/values/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <utility>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/datetext.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"
#include "vexlo/values/internal/limits.h"
#include "vexlo/values/internal/operand.h"
#include "vexlo/values/text.h"
#include "vexlo/values/trap.h"

namespace vexlo {

namespace {

// ---------------------------------------------------------------------------
// The value behind a VARIANT.

bool IsObjectKind(VARTYPE vt) noexcept { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Expects one of the two object kinds. A VT_UNKNOWN object has to offer IDispatch before it can be
// asked for its default value; a null one raises kObjectRequired, one without IDispatch
// kTypeMismatch. A VT_DISPATCH pointer goes to DefaultValue as it is, null included.
Variant DefaultOf(const VARIANT& object) {
  if (object.vt == VT_DISPATCH) return DefaultValue(object.pdispVal);
  if (object.punkVal == nullptr) Raise(ErrorNumber::kObjectRequired);
  platform::ComPtr<IUnknown> unknown(object.punkVal);
  platform::ComPtr<IDispatch> dispatch;
  if (FAILED(unknown.As(IID_IDispatch, &dispatch)) || !dispatch) Raise(ErrorNumber::kTypeMismatch);
  return DefaultValue(dispatch.Get());
}

}  // namespace

Resolved::Resolved(const VARIANT& v) : value_(Peek(v)) {
  for (int depth = 0; IsObjectKind(value_.vt); ++depth) {
    if (depth == detail::kDefaultValueDepth) Raise(ErrorNumber::kTypeMismatch);
    Variant next = DefaultOf(value_);
    keep_ = std::move(next);
    value_ = Peek(keep_.Raw());
  }
}

namespace {

// ---------------------------------------------------------------------------
// Text read as an exact decimal.

// value = (negative ? -1 : 1) * 0.d1 d2 ... d(count) * 10^exponent, with a
// sticky flag for non-zero digits beyond the kept ones. Zero has count 0.
struct Decimal {
  bool negative = false;
  bool sticky = false;
  int count = 0;
  std::int64_t exponent = 0;
  char digits[detail::kKeptDigits];
};

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// The core form: spaces, sign, digits with at most one full stop (one digit
// at least), an exponent, spaces. Nothing else.
bool ReadDecimal(std::u16string_view text, Decimal& out) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == u' ') ++i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) out.negative = text[i++] == u'-';
  bool anyDigit = false;
  bool point = false;
  for (; i < n; ++i) {
    char16_t c = text[i];
    if (c == u'.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    anyDigit = true;
    if (out.count == 0 && c == u'0') {
      if (point) --out.exponent;  // a leading zero after the point shifts the value down
      continue;
    }
    if (!point) ++out.exponent;
    if (out.count < detail::kKeptDigits) {
      out.digits[out.count++] = static_cast<char>(c);
    } else if (c != u'0') {
      out.sticky = true;
    }
  }
  if (!anyDigit) return false;
  if (i < n && (text[i] == u'E' || text[i] == u'e')) {
    ++i;
    bool negativeExp = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExp = text[i++] == u'-';
    std::size_t first = i;
    std::int64_t e = 0;
    for (; i < n && IsDigit(text[i]); ++i) e = std::min(e * 10 + (text[i] - u'0'), detail::kExponentCap);
    if (i == first) return false;
    out.exponent += negativeExp ? -e : e;
  }
  while (i < n && text[i] == u' ') ++i;
  if (i != n) return false;
  // Trailing zeros carry no value (but stand before a sticky digit).
  if (!out.sticky)
    while (out.count > 0 && out.digits[out.count - 1] == '0') --out.count;
  if (out.count == 0) out.exponent = 0;
  return true;
}

// |value| * 10^scale rounded half to even; nullopt when it exceeds 64 bits.
std::optional<std::uint64_t> ScaledMagnitude(const Decimal& d, int scale) noexcept {
  // Only the magnitude is computed; Signed applies the sign later. For 2.5 at scale 0 the whole
  // part is 2 and the next digit 5 with nothing after it, so the even 2 stays, while 3.5 gives 4.
  // At scale 4, 1.00005 gives 10000.
  if (d.count == 0) return 0;
  const std::int64_t whole = d.exponent + scale;  // digits before the point
  // The first digit is not zero and 2^64 has 20 digits, so more than 20 places cannot fit. This
  // also bounds the loop below when the exponent is huge; the checked arithmetic catches 20-digit
  // values that are too large.
  if (whole > 20) return std::nullopt;
  std::uint64_t m = 0;
  for (std::int64_t i = 0; i < whole; ++i) {
    // Places past the kept digits count as zero, as with the trimmed zeros of 120, which is held
    // as 12.
    unsigned digit = i < d.count ? static_cast<unsigned>(d.digits[i] - '0') : 0u;
    if (__builtin_mul_overflow(m, 10u, &m) || __builtin_add_overflow(m, digit, &m)) return std::nullopt;
  }
  // The first digit after the point, and whether anything non-zero follows.
  unsigned next = 0;
  bool rest = d.sticky;
  if (whole < 0) {
    rest = true;  // 0.0d...: below one tenth
  } else if (whole < d.count) {
    next = static_cast<unsigned>(d.digits[whole] - '0');
    rest = rest || whole + 1 < d.count;  // trailing zeros were trimmed
  }
  // Above a half goes up; an exact half goes up only from an odd number. The sticky flag counts as
  // something following, so a tie is recognised only when no non-zero digit was dropped.
  bool up = next > 5 || (next == 5 && (rest || (m & 1u) != 0));
  if (up && __builtin_add_overflow(m, 1u, &m)) return std::nullopt;
  return m;
}

std::optional<std::int64_t> Signed(std::uint64_t magnitude, bool negative) noexcept {
  if (negative) {
    if (magnitude > detail::kTwo63) return std::nullopt;
    return magnitude == detail::kTwo63 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude >= detail::kTwo63) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// The nearest double; infinity beyond the range of doubles.
double ToDouble(const Decimal& d) noexcept {
  if (d.count == 0) return 0.0;
  const double sign = d.negative ? -1.0 : 1.0;
  if (d.exponent > 400) return sign * HUGE_VAL;
  if (d.exponent < -400) return sign * 0.0;
  char buf[detail::kKeptDigits + 32];
  char* p = buf;
  *p++ = '0';
  *p++ = '.';
  std::memcpy(p, d.digits, static_cast<std::size_t>(d.count));
  p += d.count;
  if (d.sticky) *p++ = '1';  // keeps a value just above a halfway point above it
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, d.exponent).ptr;
  double value = 0.0;
  auto [end, ec] = std::from_chars(buf, p, value);
  (void)end;
  if (ec == std::errc::result_out_of_range) return d.exponent > 0 ? sign * HUGE_VAL : sign * 0.0;
  return sign * value;
}

// ---------------------------------------------------------------------------
// Decimal values (VT_DECIMAL): a 96-bit magnitude scaled down by a power of
// ten from 0 to 28, and a sign.

constexpr int kMaxDecimalScale = 28;

// A 96-bit magnitude as three 32-bit limbs, the most significant first (no
// 128-bit integers on every target).
struct Magnitude {
  std::uint32_t limb[3];

  bool IsZero() const noexcept { return (limb[0] | limb[1] | limb[2]) == 0; }
  // Divides by 10 and gives the remainder.
  unsigned DivideBy10() noexcept {
    // Long division from the most significant limb. The remainder carried down is below 10, so
    // each partial quotient fits 32 bits and the cast loses nothing.
    std::uint64_t rest = 0;
    for (std::uint32_t& l : limb) {
      const std::uint64_t current = (rest << 32) | l;
      l = static_cast<std::uint32_t>(current / 10);
      rest = current % 10;
    }
    return static_cast<unsigned>(rest);
  }
  void Increment() noexcept {
    // Starts at the least significant limb and carries on only while a limb wraps to 0. All three
    // at their maximum would wrap to zero, so the caller has to rule that out.
    for (int i = 2; i >= 0; --i)
      if (++limb[i] != 0) return;
  }
};

Magnitude MagnitudeOf(const DECIMAL& x) noexcept {
  return {{static_cast<std::uint32_t>(x.Hi32), static_cast<std::uint32_t>(x.Lo64 >> 32),
           static_cast<std::uint32_t>(x.Lo64)}};
}

// The value of x as an exact Decimal; false for a scale beyond 28, which no
// decimal value has.
bool ReadDecimalValue(const DECIMAL& x, Decimal& out) noexcept {
  if (x.scale > kMaxDecimalScale) return false;
  // A 96-bit magnitude has at most 29 digits, so this buffer is ample; out.digits needs room for
  // as many. They come out last digit first. 1.20 is 120 at scale 2: reversed holds 0, 2, 1, the
  // exponent is 3 - 2 = 1, one zero is skipped, and the result is 0.12 * 10^1.
  char reversed[40];
  int n = 0;
  for (Magnitude m = MagnitudeOf(x); !m.IsZero();) reversed[n++] = static_cast<char>('0' + m.DivideBy10());
  out.negative = (x.sign & DECIMAL_NEG) != 0;
  out.exponent = n - x.scale;  // 0.d1 d2 ... dn * 10^(n - scale)
  int kept = 0;
  while (kept < n && reversed[kept] == '0') ++kept;  // trailing zeros carry no value
  out.count = n - kept;
  for (int i = 0; i < out.count; ++i) out.digits[i] = reversed[n - 1 - i];
  if (out.count == 0) out.exponent = 0;
  return true;
}

// Errors: 13 for a scale beyond 28.
Decimal DecimalOf(const DECIMAL& x) {
  Decimal d;
  if (!ReadDecimalValue(x, d)) Raise(ErrorNumber::kTypeMismatch);
  return d;
}

// The exact decimal text: no exponent, no trailing zeros ("-0.5", "12",
// "0.0000000000000000000000000001"); at most 31 code units.
std::size_t WriteDecimal(const Decimal& d, char16_t* out) noexcept {
  // The length limit holds for what DecimalOf gives. A Decimal read from text may have a far
  // larger exponent and must not be written here.
  std::size_t n = 0;
  if (d.count == 0) {
    out[n++] = u'0';
    return n;
  }
  if (d.negative) out[n++] = u'-';
  if (d.exponent <= 0) {
    out[n++] = u'0';
    out[n++] = u'.';
    // One zero for each place the exponent lies below 0: digit 5 with exponent -1 is written as
    // 0.05.
    for (std::int64_t i = d.exponent; i < 0; ++i) out[n++] = u'0';
    for (int i = 0; i < d.count; ++i) out[n++] = static_cast<char16_t>(d.digits[i]);
    return n;
  }
  // Runs to the longer of digits and whole part. 12 with exponent 3 gets a filling zero, "120",
  // and no point; 12 with exponent 1 gets the point before its second digit, "1.2".
  for (std::int64_t i = 0; i < std::max<std::int64_t>(d.count, d.exponent); ++i) {
    if (i == d.exponent) out[n++] = u'.';
    out[n++] = i < d.count ? static_cast<char16_t>(d.digits[i]) : u'0';
  }
  return n;
}

// ---------------------------------------------------------------------------
// Rounding and checked narrowing.

template <class I>
I Narrow(std::int64_t x) {
  if (x < detail::kMinOf<I> || x > detail::kMaxOf<I>) Raise(ErrorNumber::kOverflow);
  return static_cast<I>(x);
}

// A whole double (or NaN) narrowed to I.
template <class I>
I NarrowWhole(double whole) {
  if (!(whole >= static_cast<double>(detail::kMinOf<I>) && whole <= static_cast<double>(detail::kMaxOf<I>)))
    Raise(ErrorNumber::kOverflow);
  return static_cast<I>(whole);
}

// Currency rounded to a whole number, half to even.
std::int64_t RoundCy(std::int64_t cy) noexcept {
  std::int64_t q = cy / detail::kCyScale;
  std::int64_t r = cy % detail::kCyScale;
  constexpr std::int64_t kHalf = detail::kCyScale / 2;
  if (r > kHalf || (r == kHalf && (q & 1) != 0)) ++q;
  if (r < -kHalf || (r == -kHalf && (q & 1) != 0)) --q;
  return q;
}

// Currency of a floating-point number: its shortest decimal form (the digits
// that read back as the same number, so 1.00005 is 1.00005 and not the
// binary value just below it) read exactly, like text.
template <class F>
std::int64_t CyFromFloat(F x) {
  // NaN and infinities would be written as words, which ReadDecimal refuses, so they are raised as
  // overflow first.
  if (!std::isfinite(x)) Raise(ErrorNumber::kOverflow);
  char buf[64];
  // The type F matters: the float 0.1 is written as "0.1", whereas widened to double first it
  // would show digits that the float does not hold.
  char* end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  char16_t wide[64];
  std::size_t n = 0;
  for (const char* p = buf; p != end; ++p) wide[n++] = static_cast<char16_t>(*p);
  auto cy = ParseCurrency(std::u16string_view(wide, n));
  if (!cy) Raise(ErrorNumber::kTypeMismatch);  // cannot happen: to_chars writes the core form
  return *cy;
}

// Currency of an exact decimal, the fifth decimal onward rounded half to
// even. Errors: 6 outside the currency range.
std::int64_t CyOfDecimal(const Decimal& d) {
  auto m = ScaledMagnitude(d, detail::kCyDecimals);
  auto cy = m ? Signed(*m, d.negative) : std::nullopt;
  if (!cy) Raise(ErrorNumber::kOverflow);
  return *cy;
}

}  // namespace

namespace detail {

std::int64_t CyFromWhole(std::int64_t x) {
  std::int64_t cy = 0;
  if (__builtin_mul_overflow(x, detail::kCyScale, &cy)) Raise(ErrorNumber::kOverflow);
  return cy;
}

// A float passed here is widened first and so gets the shortest digits of the double, not of the
// float.
std::int64_t CyFromDouble(double x) { return CyFromFloat(x); }

double DoubleOfCy(std::int64_t cy) noexcept { return static_cast<double>(cy) / static_cast<double>(detail::kCyScale); }

// Meant for the optional results of ParseNumber and DoubleOfDecimal: nothing read is a type
// mismatch, infinity an overflow. A number too small for a double has already become zero and
// passes.
double FiniteOf(std::optional<double> d) {
  if (!d) Raise(ErrorNumber::kTypeMismatch);
  if (std::isinf(*d)) Raise(ErrorNumber::kOverflow);
  return *d;
}

// Answers nullopt for a scale beyond 28 instead of raising, which lets it stay noexcept.
std::optional<double> DoubleOfDecimal(const DECIMAL& x) noexcept {
  Decimal d;
  if (!ReadDecimalValue(x, d)) return std::nullopt;
  return ToDouble(d);
}

// The greatest whole decimal that is not greater than x, as a decimal.
// Errors: 13 for a scale beyond 28.
DECIMAL FloorDecimal(const DECIMAL& x) {
  if (x.scale > kMaxDecimalScale) Raise(ErrorNumber::kTypeMismatch);
  Magnitude q = MagnitudeOf(x);
  bool dropped = false;  // a non-zero digit after the point
  // The division stands first in the condition so that it runs for every place; behind dropped it
  // would be skipped after the first non-zero digit.
  for (int i = 0; i < x.scale; ++i) dropped = q.DivideBy10() != 0 || dropped;
  const bool negative = (x.sign & DECIMAL_NEG) != 0;
  // Cannot pass 96 bits: a scale of 1 or more divided the magnitude by 10.
  if (negative && dropped) q.Increment();
  DECIMAL out{};
  out.scale = 0;
  // A zero result carries no sign, so -0.0 gives plain 0. -0.5 drops a digit and is raised to
  // magnitude 1, giving -1.
  out.sign = negative && !q.IsZero() ? DECIMAL_NEG : 0;
  out.Hi32 = q.limb[0];
  out.Lo64 = (static_cast<ULONGLONG>(q.limb[1]) << 32) | q.limb[2];
  return out;
}

}  // namespace detail

// Gives the nearest whole numbers at or below and at or above the value, the same number twice
// when it is whole. Kinds other than VT_DECIMAL go through CDbl and raise what it raises.
WholeNeighbours WholeNeighboursOf(const VARIANT& v) {
  Resolved value(v);
  if (value->vt != VT_DECIMAL) {
    const double d = CDbl(*value);
    return {std::floor(d), std::ceil(d)};
  }
  const DECIMAL& x = value->decVal;
  if (x.scale > kMaxDecimalScale) Raise(ErrorNumber::kTypeMismatch);
  // The fraction is looked for in the decimal digits, as turning a long decimal into a double
  // first could round it away. -2.5 is 25 at scale 1: whole 2 with a fraction, so the pair is -3
  // and -2.
  Magnitude whole = MagnitudeOf(x);
  bool fraction = false;
  for (int i = 0; i < x.scale; ++i) fraction = whole.DivideBy10() != 0 || fraction;
  const double magnitude = static_cast<double>(whole.limb[0]) * 0x1p64 +
                           static_cast<double>((std::uint64_t{whole.limb[1]} << 32) | whole.limb[2]);
  const double up = fraction ? 1.0 : 0.0;
  if ((x.sign & DECIMAL_NEG) != 0) return {-(magnitude + up), -magnitude};
  return {magnitude, magnitude + up};
}

namespace {

using detail::CyFromWhole;
using detail::DoubleOfCy;
using detail::FiniteOf;

// ---------------------------------------------------------------------------
// The one dispatcher over (target, source kind). Each target says what it
// makes of a whole number, a floating-point number, currency, a Boolean and
// text; every other kind is a type mismatch.

bool IsTrueWord(std::u16string_view t, std::u16string_view word) noexcept { return EqualsIgnoringAsciiCase(t, word); }

// Anything but zero is true. The words match in any letter case but without surrounding spaces,
// which only numeric text may have. Testing count means that a number too small for a double is
// still true.
struct ToBool {
  using Result = bool;
  static bool FromWhole(std::int64_t x) noexcept { return x != 0; }
  static bool FromFloat(double x) noexcept { return x != 0; }
  static bool FromCy(std::int64_t x) noexcept { return x != 0; }
  static bool FromBool(bool x) noexcept { return x; }
  static bool FromDate(double x) noexcept { return x != 0; }
  static bool FromDecimal(const Decimal& d) noexcept { return d.count != 0; }
  static bool FromText(std::u16string_view t) {
    if (IsTrueWord(t, u"true")) return true;
    if (IsTrueWord(t, u"false")) return false;
    Decimal d;
    if (!ReadDecimal(t, d)) Raise(ErrorNumber::kTypeMismatch);
    return d.count != 0;
  }
};

template <class I>
struct ToInteger {
  using Result = I;
  static I FromWhole(std::int64_t x) { return Narrow<I>(x); }
  static I FromFloat(double x) { return NarrowWhole<I>(RoundHalfEven(x)); }
  static I FromCy(std::int64_t x) { return Narrow<I>(RoundCy(x)); }
  // True is -1 in every numeric target, as Automation stores it with all bits set.
  static I FromBool(bool x) noexcept { return x ? I(-1) : I(0); }
  static I FromDate(double x) { return FromFloat(x); }
  // Rounded half to even, exactly.
  static I FromDecimal(const Decimal& d) {
    auto m = ScaledMagnitude(d, 0);
    auto s = m ? Signed(*m, d.negative) : std::nullopt;
    if (!s) Raise(ErrorNumber::kOverflow);
    return Narrow<I>(*s);
  }
  // Reads the digits exactly instead of going through a double, so text just above a half, such as
  // "2.5000000000000000000001", rounds to 3 and not to 2.
  static I FromText(std::u16string_view t) {
    Decimal d;
    if (!ReadDecimal(t, d)) Raise(ErrorNumber::kTypeMismatch);
    return FromDecimal(d);
  }
};

struct ToCurrency {
  using Result = std::int64_t;
  static std::int64_t FromWhole(std::int64_t x) { return CyFromWhole(x); }
  static std::int64_t FromFloat(float x) { return CyFromFloat(x); }
  static std::int64_t FromFloat(double x) { return CyFromFloat(x); }
  static std::int64_t FromCy(std::int64_t x) noexcept { return x; }
  static std::int64_t FromBool(bool x) noexcept { return x ? -detail::kCyScale : 0; }
  static std::int64_t FromDate(double x) { return CyFromFloat(x); }
  static std::int64_t FromDecimal(const Decimal& d) { return CyOfDecimal(d); }
  static std::int64_t FromText(std::u16string_view t) {
    auto cy = ParseCurrency(t);
    if (!cy) Raise(ErrorNumber::kTypeMismatch);
    return *cy;
  }
};

// Floating-point sources pass through unchanged, NaN and infinities included; only text is checked
// for being finite.
struct ToDoubleTarget {
  using Result = double;
  static double FromWhole(std::int64_t x) noexcept { return static_cast<double>(x); }
  static double FromFloat(double x) noexcept { return x; }
  static double FromCy(std::int64_t x) noexcept { return DoubleOfCy(x); }
  static double FromBool(bool x) noexcept { return x ? -1.0 : 0.0; }
  static double FromDate(double x) noexcept { return x; }
  static double FromDecimal(const Decimal& d) noexcept { return ToDouble(d); }
  static double FromText(std::u16string_view t) { return FiniteOf(ParseNumber(t)); }
};

template <class To>
typename To::Result ConvertResolved(const VARIANT& x) {
  switch (x.vt) {
    case VT_EMPTY:
      return To::FromWhole(0);
    case VT_NULL:
      Raise(ErrorNumber::kInvalidNull);
    case VT_BOOL:
      return To::FromBool(x.boolVal != 0);
    case VT_I1:
      return To::FromWhole(x.cVal);
    case VT_UI1:
      return To::FromWhole(x.bVal);
    case VT_I2:
      return To::FromWhole(x.iVal);
    case VT_UI2:
      return To::FromWhole(x.uiVal);
    case VT_I4:
    case VT_INT:
      return To::FromWhole(x.lVal);
    case VT_UI4:
    case VT_UINT:
      return To::FromWhole(x.ulVal);
    case VT_I8:
      return To::FromWhole(x.llVal);
    case VT_UI8:
      if (x.ullVal > static_cast<std::uint64_t>(detail::kCyMax)) return To::FromFloat(static_cast<double>(x.ullVal));
      return To::FromWhole(static_cast<std::int64_t>(x.ullVal));
    case VT_R4:
      return To::FromFloat(x.fltVal);
    case VT_R8:
      return To::FromFloat(x.dblVal);
    case VT_CY:
      return To::FromCy(x.cyVal.int64);
    case VT_DATE:
      return To::FromDate(x.date);
    case VT_DECIMAL:
      return To::FromDecimal(DecimalOf(x.decVal));
    case VT_BSTR:
      return To::FromText(platform::View(x.bstrVal));
    default:
      Raise(ErrorNumber::kTypeMismatch);
  }
}

template <class To>
typename To::Result Convert(const VARIANT& v) {
  // Has to outlive the conversion: a text that came from an object's default value belongs to r
  // and is read through *r.
  Resolved r(v);
  return ConvertResolved<To>(*r);
}

// ---------------------------------------------------------------------------
// Text form of numbers.

std::size_t Widen(const char* from, const char* to, char16_t* out) noexcept {
  // Suits ASCII only, as each byte becomes one code unit. Writes no terminator; the caller goes by
  // the count returned.
  std::size_t n = 0;
  for (const char* p = from; p != to; ++p) out[n++] = static_cast<char16_t>(*p);
  return n;
}

template <class T>
std::size_t WriteWhole(T x, char16_t* out) noexcept {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  return Widen(buf, end, out);
}

std::size_t WriteFloat(double x, int digits, char16_t* out) noexcept {
  if (std::isnan(x) || std::isinf(x)) {
    std::string_view word = std::isnan(x) ? "NaN" : x > 0 ? "Infinity" : "-Infinity";
    return Widen(word.data(), word.data() + word.size(), out);
  }
  // Negative zero compares equal to 0 and is replaced by the positive one, so "-0" is not written.
  if (x == 0) x = 0;  // no negative zero
  char buf[40];
  // The general format with a precision drops trailing zeros and turns to an exponent for very
  // large and very small numbers; 0.00001 becomes "1E-05" once the letter is raised.
  auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits).ptr;
  for (char* p = buf; p != end; ++p)
    if (*p == 'e') *p = 'E';
  return Widen(buf, end, out);
}

std::size_t WriteCy(std::int64_t cy, char16_t* out) noexcept {
  std::uint64_t magnitude = cy < 0 ? 0 - static_cast<std::uint64_t>(cy) : static_cast<std::uint64_t>(cy);
  std::uint64_t whole = magnitude / detail::kCyScale;
  auto frac = static_cast<unsigned>(magnitude % detail::kCyScale);
  char buf[32];
  char* p = buf;
  if (cy < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, whole).ptr;
  if (frac != 0) {
    *p++ = '.';
    char digits[detail::kCyDecimals];
    for (int i = detail::kCyDecimals - 1; i >= 0; --i, frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
    int n = detail::kCyDecimals;
    while (digits[n - 1] == '0') --n;
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    p += n;
  }
  return Widen(buf, p, out);
}

// The text form of a number kind into out (40 units); 13 for other kinds.
std::size_t WriteNumber(const VARIANT& x, char16_t* out) {
  switch (x.vt) {
    case VT_I1:
      return WriteWhole(static_cast<int>(x.cVal), out);
    case VT_UI1:
      return WriteWhole(static_cast<unsigned>(x.bVal), out);
    case VT_I2:
      return WriteWhole(static_cast<int>(x.iVal), out);
    case VT_UI2:
      return WriteWhole(static_cast<unsigned>(x.uiVal), out);
    case VT_I4:
    case VT_INT:
      return WriteWhole(x.lVal, out);
    case VT_UI4:
    case VT_UINT:
      return WriteWhole(x.ulVal, out);
    case VT_I8:
      return WriteWhole(x.llVal, out);
    case VT_UI8:
      return WriteWhole(x.ullVal, out);
    case VT_R4:
      return WriteFloat(x.fltVal, detail::kR4Digits, out);
    case VT_R8:
      return WriteFloat(x.dblVal, detail::kR8Digits, out);
    case VT_CY:
      return WriteCy(x.cyVal.int64, out);
    default:
      Raise(ErrorNumber::kTypeMismatch);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

TextForm::TextForm(TextForm&& o) noexcept : null_(o.null_), view_(o.view_), keep_(std::move(o.keep_)) {
  // The view can point to three places: this object's buffer, the text owned by keep_, or text
  // held elsewhere. Moving a Variant leaves its text at the same address, so only a view into the
  // buffer has to be moved over, at the same offset.
  std::memcpy(buf_, o.buf_, sizeof buf_);
  if (view_.data() >= o.buf_ && view_.data() < o.buf_ + std::size(o.buf_))
    view_ = std::u16string_view(buf_ + (view_.data() - o.buf_), view_.size());
}

// Null is only marked here, so that callers can choose how to treat it. When v itself holds the
// text, the result views it without a copy and must not outlive it.
TextForm TextOf(const VARIANT& v) {
  TextForm out;
  Resolved r(v);
  const VARIANT& x = *r;
  switch (x.vt) {
    case VT_EMPTY:
      break;
    case VT_NULL:
      out.null_ = true;
      break;
    case VT_BSTR:
      out.view_ = platform::View(x.bstrVal);
      // Without this handover the text would be freed with r on return and the view would dangle.
      out.keep_ = r.TakeKeep();  // the view points into the default value
      break;
    case VT_BOOL:
      out.view_ = x.boolVal != 0 ? std::u16string_view(u"True") : std::u16string_view(u"False");
      break;
    case VT_DATE: {
      std::size_t n = platform::DateText(x.date, out.buf_);
      // A length of 0 from DateText is taken to mean that the date has no text form.
      if (n == 0) Raise(ErrorNumber::kOverflow);
      out.view_ = std::u16string_view(out.buf_, n);
      break;
    }
    case VT_DECIMAL:
      out.view_ = std::u16string_view(out.buf_, WriteDecimal(DecimalOf(x.decVal), out.buf_));
      break;
    default:
      out.view_ = std::u16string_view(out.buf_, WriteNumber(x, out.buf_));
      break;
  }
  return out;
}

// Like TextOf, but Null raises an error; the same limit on the view's lifetime applies.
TextForm CStrView(const VARIANT& v) {
  TextForm t = TextOf(v);
  if (t.IsNull()) Raise(ErrorNumber::kInvalidNull);
  return t;
}

// Copies the characters into a new text, so unlike CStrView the result does not depend on v.
Variant CStr(const VARIANT& v) { return Variant::Text(CStrView(v).View()); }

// Text beyond the range of doubles still reads and gives infinity, as with "1E400"; a caller that
// wants an error passes the result through FiniteOf.
std::optional<double> ParseNumber(std::u16string_view text) noexcept {
  Decimal d;
  if (!ReadDecimal(text, d)) return std::nullopt;
  return ToDouble(d);
}

// Fails in two ways: nullopt when the text is not a number, a raised kOverflow when it is one
// outside the currency range.
std::optional<std::int64_t> ParseCurrency(std::u16string_view text) {
  Decimal d;
  if (!ReadDecimal(text, d)) return std::nullopt;
  return CyOfDecimal(d);
}

// Works from the floor for both signs: 2.5 has floor 2, which is even and stays, while -2.5 has
// floor -3, which is odd, so the result is -2. It does not depend on the current rounding mode's
// tie rule.
double RoundHalfEven(double x) noexcept {
  double f = std::floor(x);  // also passes NaN and infinities through
  double diff = x - f;       // exact
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// These differ only in the target. For 2.5, CBool gives true, CCur 25000, CInt and CLng 2, and
// CDbl 2.5.
bool CBool(const VARIANT& v) { return Convert<ToBool>(v); }
std::int64_t CCur(const VARIANT& v) { return Convert<ToCurrency>(v); }
std::int16_t CInt(const VARIANT& v) { return Convert<ToInteger<std::int16_t>>(v); }
std::int32_t CLng(const VARIANT& v) { return Convert<ToInteger<std::int32_t>>(v); }
double CDbl(const VARIANT& v) { return Convert<ToDoubleTarget>(v); }

// Follows references to variants only and does not ask an object for its default value, so it can
// stay noexcept. A null reference answers false, and the limit of 64 steps ends a chain that
// refers back to itself.
bool IsNull(const VARIANT& x) noexcept {
  const VARIANT* p = &x;
  for (int depth = 0; p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr && depth < 64; ++depth) p = p->pvarVal;
  return p->vt == VT_NULL;
}

}  // namespace vexlo
