// Text-to-value conversion alone: TextOf, ParseNumber, ParseCurrency, CBool,
// CCur, CInt, CLng, CDbl, Int and IsNumeric on one text (or one number) made
// from the input, checked against an exact decimal reading written here from
// the rules of the value model, independently of the library's own reader.
//
// Input: the first byte chooses the value; the rest is
//   text     bytes 0x00-0x7F are themselves, 0x80-0xFE pick from a table of
//            awkward code units (full-width digits, ideographic space, lone
//            surrogates, ...), 0xFF plus two bytes is any code unit;
//   VT_R8    eight bytes of a double;
//   VT_CY    eight bytes of a currency count;
//   VT_DECIMAL (first byte 5) a scale byte, a sign byte, twelve bytes of
//            magnitude: every conversion must equal that of its text form;
//   VT_DATE  (first byte 4) eight bytes of a double: its text form names
//            the day and the second the value rounds to;
//   any kind (first byte 0x80 and above) a value built by a small grammar
//            (see Build): every integer kind, floats, currency, Booleans of
//            any bits, error values, dates, decimals, records, texts (null,
//            odd byte lengths), arrays of several element kinds and null
//            array descriptors, invalid tags, typed and untyped references
//            (null ones, chains too deep, a cycle) and objects whose default
//            value is another value, fails, or is missing; every conversion
//            is checked against what the grammar says the value is.
// A broken invariant is reported and aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pageobjects/sim.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/variant.h"

namespace {

using vexlo::Variant;

[[noreturn]] void Fail(const char* what, std::u16string_view text) {
  std::fprintf(stderr, "fuzz_convert: %s; text:", what);
  for (char16_t c : text) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

#define CHECK(cond, text)                      \
  do {                                         \
    if (!(cond)) Fail("failed: " #cond, text); \
  } while (0)

// Lone surrogates cannot be written as character literals.
constexpr char16_t kAwkward[] = {0xFF10, 0xFF11, 0xFF19, 0xFF0E, 0xFF0B, 0xFF0D, 0x3000, 0x00A0, 0x0009, 0x000D,
                                 0x000A, 0x0660, 0x0669, 0x00B2, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0x2212,
                                 0x00A5, u'$',   u',',   u'(',   u')',   u'&',   u'H',   u'e',   u'E',   u'.',
                                 u'0',   u'5',   u'9',   u'-',   u'+',   u' ',   0x4E2D, 0x0000, 0xFFFF, 0x0131};

std::u16string DecodeText(const std::uint8_t* p, std::size_t n) {
  std::u16string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
    } else if (b < 0xFF) {
      out += kAwkward[(b - 0x80) % std::size(kAwkward)];
    } else if (i + 2 < n) {
      out += static_cast<char16_t>(p[i + 1] | (p[i + 2] << 8));
      i += 2;
    }
  }
  return out;
}

// ---- The exact reading, written from the rules -----------------------------

// The core form read exactly: sign, the significant digits (no leading
// zeros) and the power of ten of the last one, so value = digits * 10^scale.
struct Exact {
  bool negative = false;
  std::string digits;      // empty for zero
  std::int64_t scale = 0;  // meaningful only with digits
};

constexpr bool Digit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::optional<Exact> ReadExact(std::u16string_view t) {
  std::size_t i = 0, n = t.size();
  while (i < n && t[i] == u' ') ++i;
  Exact x;
  if (i < n && (t[i] == u'+' || t[i] == u'-')) x.negative = t[i++] == u'-';
  std::string all;
  std::int64_t fraction = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (t[i] == u'.' && !point) {
      point = true;
    } else if (Digit(t[i])) {
      all += static_cast<char>(t[i]);
      if (point) ++fraction;
    } else {
      break;
    }
  }
  if (all.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < n && (t[i] == u'e' || t[i] == u'E')) {
    ++i;
    bool neg = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) neg = t[i++] == u'-';
    std::size_t first = i;
    for (; i < n && Digit(t[i]); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (t[i] - u'0'), 4'000'000'000);
    if (i == first) return std::nullopt;
    if (neg) exponent = -exponent;
  }
  while (i < n && t[i] == u' ') ++i;
  if (i != n) return std::nullopt;
  std::size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return x;  // zero
  std::size_t last = all.find_last_not_of('0');
  x.digits = all.substr(lead, last - lead + 1);
  x.scale = exponent - fraction + static_cast<std::int64_t>(all.size() - 1 - last);
  return x;
}

// value * 10^shift rounded half to even, as a magnitude; nullopt from 10^21 on.
std::optional<unsigned __int128> RoundedMagnitude(const Exact& x, std::int64_t shift) {
  if (x.digits.empty()) return 0;
  const std::int64_t len = static_cast<std::int64_t>(x.digits.size());
  const std::int64_t s = x.scale + shift;  // power of ten of the last digit
  const std::int64_t whole = len + s;      // digits before the point
  if (whole > 21) return std::nullopt;
  if (whole < 0) return 0;  // below one tenth
  unsigned __int128 m = 0;
  for (std::int64_t k = 0; k < whole; ++k)
    m = m * 10 + (k < len ? static_cast<unsigned>(x.digits[static_cast<std::size_t>(k)] - '0') : 0u);
  if (whole >= len) return m;
  // The first dropped digit, and whether a non-zero one follows (the digits
  // are trimmed, so any later digit is non-zero).
  char first = x.digits[static_cast<std::size_t>(whole)];
  bool more = whole + 1 < len;
  if (first > '5' || (first == '5' && (more || (m & 1) != 0))) ++m;
  return m;
}

// The signed value within [lo, hi], or nullopt when outside.
std::optional<std::int64_t> Within(const Exact& x, std::int64_t shift, std::int64_t lo, std::int64_t hi) {
  auto m = RoundedMagnitude(x, shift);
  if (!m) return std::nullopt;
  __int128 v = x.negative ? -static_cast<__int128>(*m) : static_cast<__int128>(*m);
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// ---- Running a conversion ---------------------------------------------------

template <class T>
struct Outcome {
  std::optional<T> value;
  vexlo::ErrorNumber error = vexlo::ErrorNumber::kNone;  // the error number when value is empty
};

template <class F>
auto Try(F&& f) -> Outcome<decltype(f())> {
  Outcome<decltype(f())> out;
  try {
    out.value = f();
  } catch (const vexlo::Error& e) {
    out.error = e.Number();
  }
  return out;
}

std::u16string TextFormOf(const VARIANT& v) {
  vexlo::TextForm t = vexlo::TextOf(v);
  return std::u16string(t.View());
}

// v is any value that stands for the text t (the text itself, a reference
// to it, an object whose default value it is).
void CheckText(std::u16string_view t, const VARIANT& v) {
  const std::optional<Exact> exact = ReadExact(t);

  // The text form of text is itself.
  CHECK(TextFormOf(v) == t, t);

  // IsNumeric, ParseNumber and the core form agree.
  const std::optional<double> number = vexlo::ParseNumber(t);
  CHECK(vexlo::runtime::IsNumeric(v) == number.has_value(), t);
  CHECK(number.has_value() == exact.has_value(), t);

  // Currency: exactly the rounded reading, or overflow.
  const auto cy = Try([&] { return vexlo::ParseCurrency(t); });
  const auto ccur = Try([&] { return vexlo::CCur(v); });
  if (!exact) {
    CHECK(cy.value && !cy.value->has_value(), t);  // nullopt, no error
    CHECK(ccur.error == vexlo::ErrorNumber::kTypeMismatch, t);
  } else {
    auto expected =
        Within(*exact, 4, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    if (expected) {
      CHECK(cy.value && cy.value->has_value() && **cy.value == *expected, t);
      CHECK(ccur.value && *ccur.value == *expected, t);
      // The text form of the currency reads back as the same currency.
      std::u16string form = TextFormOf(Variant::Cy(*expected));
      auto back = Try([&] { return vexlo::ParseCurrency(form); });
      CHECK(back.value && back.value->has_value() && **back.value == *expected, form);
    } else {
      CHECK(cy.error == vexlo::ErrorNumber::kOverflow, t);
      CHECK(ccur.error == vexlo::ErrorNumber::kOverflow, t);
    }
  }

  // CLng and CInt: rounded half to even; CInt exactly when CLng fits 16 bits.
  const auto clng = Try([&] { return vexlo::CLng(v); });
  const auto cint = Try([&] { return vexlo::CInt(v); });
  if (!exact) {
    CHECK(clng.error == vexlo::ErrorNumber::kTypeMismatch && cint.error == vexlo::ErrorNumber::kTypeMismatch, t);
  } else {
    auto expected =
        Within(*exact, 0, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (expected) {
      CHECK(clng.value && *clng.value == *expected, t);
    } else {
      CHECK(clng.error == vexlo::ErrorNumber::kOverflow, t);
    }
  }
  if (clng.value && *clng.value >= -32768 && *clng.value <= 32767) {
    CHECK(cint.value && *cint.value == *clng.value, t);
  } else if (clng.value) {
    CHECK(cint.error == vexlo::ErrorNumber::kOverflow, t);
  } else {
    CHECK(!cint.value && cint.error == clng.error, t);
  }

  // CBool: a number is True unless it is exactly 0; the two words alone.
  const auto cbool = Try([&] { return vexlo::CBool(v); });
  if (vexlo::EqualsIgnoringAsciiCase(t, u"true") || vexlo::EqualsIgnoringAsciiCase(t, u"false")) {
    CHECK(cbool.value && *cbool.value == vexlo::EqualsIgnoringAsciiCase(t, u"true"), t);
  } else if (exact) {
    CHECK(cbool.value && *cbool.value == !exact->digits.empty(), t);
  } else {
    CHECK(cbool.error == vexlo::ErrorNumber::kTypeMismatch, t);
  }

  // CDbl and Int go through the nearest double.
  const auto cdbl = Try([&] { return vexlo::CDbl(v); });
  const auto whole = Try([&] { return vexlo::runtime::Int(v); });
  if (!number) {
    CHECK(cdbl.error == vexlo::ErrorNumber::kTypeMismatch && whole.error == vexlo::ErrorNumber::kTypeMismatch, t);
  } else if (std::isinf(*number)) {
    CHECK(cdbl.error == vexlo::ErrorNumber::kOverflow && whole.error == vexlo::ErrorNumber::kOverflow, t);
  } else {
    CHECK(cdbl.value && *cdbl.value == *number, t);
    CHECK(whole.value && whole.value->Raw().vt == VT_R8 && whole.value->Raw().dblVal == std::floor(*number), t);
    // The nearest double lies within half a unit of the exact value: its
    // sign and whether it is zero agree with the digits (unless it underflows).
    if (*number != 0) CHECK(std::signbit(*number) == exact->negative && !exact->digits.empty(), t);
  }
}

// v stands for the double d, or for a single-precision number when r4.
void CheckDouble(double d, const VARIANT& v, bool r4 = false) {
  std::u16string form = TextFormOf(v);
  const auto clng = Try([&] { return vexlo::CLng(v); });
  const auto cint = Try([&] { return vexlo::CInt(v); });
  const auto ccur = Try([&] { return vexlo::CCur(v); });
  const double r = vexlo::RoundHalfEven(d);
  if (std::isfinite(d)) {
    CHECK(vexlo::runtime::IsNumeric(v), form);
    CHECK(r == std::nearbyint(d), form);  // the default rounding mode is to nearest, ties to even
    // The text form reads back as a number close to d (15 significant digits).
    auto back = vexlo::ParseNumber(form);
    CHECK(back.has_value(), form);
    const double digits = r4 ? 1e-6 : 1e-14;
    if (std::fabs(d) < 1e300 && std::fabs(d) > 1e-300) CHECK(std::fabs(*back - d) <= std::fabs(d) * digits, form);
  }
  if (r >= -2147483648.0 && r <= 2147483647.0) {
    CHECK(clng.value && *clng.value == static_cast<std::int32_t>(r), form);
  } else {
    CHECK(clng.error == vexlo::ErrorNumber::kOverflow, form);
  }
  if (r >= -32768.0 && r <= 32767.0) {
    CHECK(cint.value && *cint.value == static_cast<std::int16_t>(r), form);
  } else {
    CHECK(cint.error == vexlo::ErrorNumber::kOverflow, form);
  }
  if (std::isfinite(d) && std::fabs(d) < 9.2e14) {
    // A single-precision number converts through its own shortest digits.
    const double slack = r4 ? std::fabs(d) * 1e-7 : std::fabs(d) * 1e-15;
    CHECK(ccur.value && std::fabs(static_cast<double>(*ccur.value) / 1e4 - d) <= 0.00005 + slack, form);
  } else if (!std::isfinite(d) || std::fabs(d) > 9.3e14) {
    CHECK(ccur.error == vexlo::ErrorNumber::kOverflow, form);
  }
}

void CheckCurrency(std::int64_t c, const VARIANT& v) {
  std::u16string form = TextFormOf(v);
  auto back = Try([&] { return vexlo::ParseCurrency(form); });
  CHECK(back.value && back.value->has_value() && **back.value == c, form);
  CHECK(vexlo::runtime::IsNumeric(Variant::Text(form)), form);
  const auto clng = Try([&] { return vexlo::CLng(v); });
  // Rounded half to even from ten-thousandths.
  std::int64_t q = c / 10000, rem = c % 10000;
  if (rem > 5000 || (rem == 5000 && (q & 1))) ++q;
  if (rem < -5000 || (rem == -5000 && (q & 1))) --q;
  if (q >= std::numeric_limits<std::int32_t>::min() && q <= std::numeric_limits<std::int32_t>::max()) {
    CHECK(clng.value && *clng.value == q, form);
  } else {
    CHECK(clng.error == vexlo::ErrorNumber::kOverflow, form);
  }
}

// A decimal converts as its text form does, and that text form is the
// exact value written out here.
void CheckDecimal(const std::uint8_t* p) {
  Variant v;
  DECIMAL& d = v.Raw().decVal;
  d.scale = static_cast<BYTE>(p[0] % 29);
  d.sign = (p[1] & 1) != 0 ? DECIMAL_NEG : 0;
  std::uint32_t hi;
  std::uint64_t lo;
  std::memcpy(&hi, p + 2, sizeof hi);
  std::memcpy(&lo, p + 6, sizeof lo);
  d.Hi32 = hi;
  d.Lo64 = lo;
  v.Raw().vt = VT_DECIMAL;

  // The exact digits, the point, no trailing zeros.
  unsigned __int128 m = (static_cast<unsigned __int128>(hi) << 64) | lo;
  std::string digits;
  for (; m != 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
  std::string text = digits.substr(0, digits.size() - d.scale);
  std::string fraction = digits.substr(digits.size() - d.scale);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  if (text != "0" && d.sign != 0) text.insert(text.begin(), '-');
  const std::u16string want(text.begin(), text.end());
  const std::u16string form = TextFormOf(v);
  CHECK(form == want, form);

  Variant t = Variant::Text(form);
  CHECK(vexlo::runtime::IsNumeric(v), form);
  auto same = [&](auto convert) {
    auto a = Try([&] { return convert(v); });
    auto b = Try([&] { return convert(t); });
    return a.value == b.value && a.error == b.error;
  };
  CHECK(same([](const Variant& x) { return vexlo::CCur(x); }), form);
  CHECK(same([](const Variant& x) { return vexlo::CLng(x); }), form);
  CHECK(same([](const Variant& x) { return vexlo::CInt(x); }), form);
  CHECK(same([](const Variant& x) { return vexlo::CBool(x); }), form);
  CHECK(same([](const Variant& x) { return vexlo::CDbl(x); }), form);
  // Int stays a decimal: the floor of the value, exactly.
  auto floor = Try([&] { return vexlo::runtime::Int(v); });
  CHECK(floor.value && floor.value->Raw().vt == VT_DECIMAL, form);
  unsigned __int128 power = 1;
  for (int i = 0; i < d.scale; ++i) power *= 10;
  const unsigned __int128 magnitude = (static_cast<unsigned __int128>(hi) << 64) | lo;
  unsigned __int128 q = magnitude / power;
  if (d.sign != 0 && magnitude % power != 0) ++q;
  std::string floorText;
  for (; q != 0; q /= 10) floorText.insert(floorText.begin(), static_cast<char>('0' + static_cast<int>(q % 10)));
  if (floorText.empty()) floorText = "0";
  if (floorText != "0" && d.sign != 0) floorText.insert(floorText.begin(), '-');
  CHECK(TextFormOf(*floor.value) == std::u16string(floorText.begin(), floorText.end()), form);
}

// The day count from 1899-12-30 of a calendar date (proleptic Gregorian).
std::int64_t DaysOf(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 693899;
}

void CheckDate(double date) {
  Variant v;
  v.Raw().vt = VT_DATE;
  v.Raw().date = date;
  CHECK(!vexlo::runtime::IsNumeric(v), u"date");
  auto text = Try([&] { return TextFormOf(v); });
  const double whole = std::trunc(date);
  if (!std::isfinite(date) || whole < -657434 || whole > 2958465) {
    CHECK(text.error == vexlo::ErrorNumber::kOverflow, u"date");
    return;
  }
  CHECK(vexlo::CDbl(v) == date, u"date");
  {
    auto a = Try([&] { return vexlo::CLng(v); });
    auto b = Try([&] { return vexlo::CLng(Variant::R8(date)); });
    CHECK(a.value == b.value && a.error == b.error, u"date");
  }
  if (!text.value) {  // the last second of 9999 rounding up to the year 10000
    CHECK(text.error == vexlo::ErrorNumber::kOverflow && whole == 2958465, u"date");
    return;
  }
  const std::u16string& form = *text.value;
  // [Y/M/D][ ][H:MM:SS]: the day and the second of the day it names.
  std::int64_t days = 0, seconds = 0;
  std::size_t at = 0;
  auto number = [&]() {
    std::int64_t n = 0;
    std::size_t start = at;
    while (at < form.size() && Digit(form[at])) n = n * 10 + (form[at++] - u'0');
    CHECK(at > start, form);
    return n;
  };
  if (form.find(u'/') != std::u16string::npos) {
    std::int64_t y = number();
    CHECK(at < form.size() && form[at++] == u'/', form);
    auto m = static_cast<unsigned>(number());
    CHECK(at < form.size() && form[at++] == u'/', form);
    auto d = static_cast<unsigned>(number());
    CHECK(m >= 1 && m <= 12 && d >= 1 && d <= 31, form);
    days = DaysOf(y, m, d);
    CHECK(days != 0, form);  // day zero is written as the time alone
    if (at < form.size()) CHECK(form[at++] == u' ', form);
  }
  if (at < form.size()) {
    std::int64_t h = number();
    CHECK(at < form.size() && form[at++] == u':', form);
    std::size_t mm = at;
    std::int64_t mi = number();
    CHECK(at - mm == 2 && at < form.size() && form[at++] == u':', form);
    std::size_t ss = at;
    std::int64_t se = number();
    CHECK(at - ss == 2 && h < 24 && mi < 60 && se < 60, form);
    seconds = h * 3600 + mi * 60 + se;
    CHECK(days == 0 || seconds != 0, form);  // midnight is written as the date alone
  }
  CHECK(at == form.size(), form);
  // The named moment is the value rounded to the second: the day may be the
  // next one when the time rounds up to midnight.
  const double exactSeconds = std::fabs(date - whole) * 86400;
  std::int64_t wantDays = static_cast<std::int64_t>(whole);
  auto wantSeconds = static_cast<std::int64_t>(std::floor(exactSeconds + 0.5));
  if (wantSeconds == 86400) {
    wantSeconds = 0;
    ++wantDays;
  }
  CHECK(days == wantDays && seconds == wantSeconds, form);
}

// ---- Any kind ----------------------------------------------------------------

// The bytes after the first, read one field at a time; zeros past the end.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint8_t Byte() { return i_ < n_ ? p_[i_++] : 0; }
  template <class T>
  T Bytes() {
    unsigned char b[sizeof(T)] = {};
    for (unsigned char& c : b) c = Byte();
    T out;
    std::memcpy(&out, b, sizeof out);
    return out;
  }
  std::u16string Text() {
    std::size_t len = Byte();
    std::size_t take = std::min(len, n_ - std::min(i_, n_));
    std::u16string t = DecodeText(p_ + std::min(i_, n_), take);
    i_ += take;
    return t;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// What a built value is, written from the rules: what it resolves to once
// references are followed and objects replaced by their default values.
struct Model {
  // kPlain: dates and decimals, whose conversions the plain value's own
  // checks cover; any reference or object around one must answer as the
  // plain value does.
  enum class K : std::uint8_t {
    kEmpty,
    kNull,
    kWhole,
    kFloat,
    kCy,
    kBool,
    kText,
    kFails,
    kOther,
    kPlain
  } k = K::kEmpty;
  VARIANT plain{};  // kPlain: the value itself, owning nothing
  __int128 whole = 0;
  double d = 0;
  bool r4 = false;
  std::int64_t cy = 0;
  bool b = false;
  std::u16string text;
  vexlo::ErrorNumber error = vexlo::ErrorNumber::kNone;  // kFails: the error number every use raises
  // What IsNull sees: Null reached through at most 64 untyped references.
  bool isNull = false;
  int links = 0;    // untyped references in front of the value
  int objects = 0;  // objects in a row, each the default value of the one before
};

Model Fails(vexlo::ErrorNumber number, int objects = 0) {
  Model m;
  m.k = Model::K::kFails;
  m.error = number;
  m.objects = objects;
  return m;
}

constexpr int kMaxLinks = 65;   // untyped references followed before a chain is too deep
constexpr int kMaxObjects = 8;  // default values read in a row

// Keeps everything a built value points at alive for one input.
struct Arena {
  vexlo::pageobjects::SimPage page;
  std::deque<Variant> owned;  // texts, arrays, object references
  std::deque<VARIANT> cells;  // targets of references (borrowed payloads)
  std::deque<std::int64_t> payloads;
};

// One value from the reader. plain: no reference of any kind (it becomes
// an object's default value, which is copied).
VARIANT Build(Reader& r, Arena& a, Model& m, int depth, bool plain);

// A value that owns what it holds, kept in the arena; the caller gets a view.
VARIANT Keep(Arena& a, Variant v) {
  a.owned.push_back(std::move(v));
  return a.owned.back().Raw();
}

VARIANT Scalar(VARTYPE vt, std::int64_t bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

VARIANT Build(Reader& r, Arena& a, Model& m, int depth, bool plain) {
  using K = Model::K;
  const std::uint8_t op = depth > 12 ? 0 : r.Byte();
  VARIANT v;
  VariantInit(&v);
  auto whole = [&](VARTYPE vt, __int128 x, std::int64_t bits) {
    m.k = K::kWhole;
    m.whole = x;
    return Scalar(vt, bits);
  };
  switch (op % 40) {
    case 0:
      m.k = K::kEmpty;
      return v;
    case 1:
      m.k = K::kNull;
      m.isNull = true;
      v.vt = VT_NULL;
      return v;
    case 2: {
      auto x = r.Bytes<std::int8_t>();
      VARIANT out = whole(VT_I1, x, 0);
      out.cVal = static_cast<CHAR>(x);
      return out;
    }
    case 3: {
      auto x = r.Bytes<std::uint8_t>();
      VARIANT out = whole(VT_UI1, x, 0);
      out.bVal = x;
      return out;
    }
    case 4: {
      auto x = r.Bytes<std::int16_t>();
      VARIANT out = whole(VT_I2, x, 0);
      out.iVal = x;
      return out;
    }
    case 5: {
      auto x = r.Bytes<std::uint16_t>();
      VARIANT out = whole(VT_UI2, x, 0);
      out.uiVal = x;
      return out;
    }
    case 6:
    case 8: {
      auto x = r.Bytes<std::int32_t>();
      VARIANT out = whole(op % 40 == 6 ? VT_I4 : VT_INT, x, 0);
      out.lVal = x;
      return out;
    }
    case 7:
    case 9: {
      auto x = r.Bytes<std::uint32_t>();
      VARIANT out = whole(op % 40 == 7 ? VT_UI4 : VT_UINT, x, 0);
      out.ulVal = x;
      return out;
    }
    case 10: {
      auto x = r.Bytes<std::int64_t>();
      return whole(VT_I8, x, x);
    }
    case 11: {
      auto x = r.Bytes<std::uint64_t>();
      return whole(VT_UI8, x, static_cast<std::int64_t>(x));
    }
    case 12: {
      auto f = r.Bytes<float>();
      m.k = K::kFloat;
      m.d = f;
      m.r4 = true;
      v.vt = VT_R4;
      v.fltVal = f;
      return v;
    }
    case 13: {
      auto d = r.Bytes<double>();
      m.k = K::kFloat;
      m.d = d;
      v.vt = VT_R8;
      v.dblVal = d;
      return v;
    }
    case 14: {
      auto c = r.Bytes<std::int64_t>();
      m.k = K::kCy;
      m.cy = c;
      return Scalar(VT_CY, c);
    }
    case 15: {
      // Any bits: only 0 is False.
      auto bits = r.Bytes<std::int16_t>();
      m.k = K::kBool;
      m.b = bits != 0;
      v.vt = VT_BOOL;
      v.boolVal = bits;
      return v;
    }
    case 16:  // kinds that are neither numbers nor text to the conversions
      m.k = K::kOther;
      return Scalar(VT_ERROR, r.Bytes<std::int32_t>());
    case 17:
      m.k = K::kPlain;
      m.plain = Scalar(VT_DATE, r.Bytes<std::int64_t>());
      return m.plain;
    case 18: {
      // The payload of a decimal is the whole VARIANT but its tag.
      m.k = K::kPlain;
      std::memset(&m.plain, 0, sizeof m.plain);
      DECIMAL& d = m.plain.decVal;
      d.scale = static_cast<BYTE>(r.Byte() % 29);
      d.sign = (r.Byte() & 1) != 0 ? DECIMAL_NEG : 0;
      d.Hi32 = r.Bytes<std::uint32_t>();
      d.Lo64 = r.Bytes<std::uint64_t>();
      m.plain.vt = VT_DECIMAL;
      return m.plain;
    }
    case 19:
      m.k = K::kOther;
      return Scalar(VT_RECORD, 0);
    case 20:
    case 21: {
      m.k = K::kText;
      m.text = r.Text();
      return Keep(a, Variant::Text(m.text));
    }
    case 22:
      // A missing text pointer is the empty text.
      m.k = K::kText;
      v.vt = VT_BSTR;
      v.bstrVal = nullptr;
      return v;
    case 23: {
      // An odd byte length: the last byte is no code unit.
      std::u16string t = r.Text();
      t.push_back(u'x');
      m.k = K::kText;
      m.text = t.substr(0, t.size() - 1);
      BSTR b = SysAllocStringByteLen(reinterpret_cast<const char*>(t.data()), static_cast<UINT>(t.size() * 2 - 1));
      return Keep(a, Variant::Text(vexlo::platform::Bstr::Adopt(b)));
    }
    case 24: {
      // An array of VARIANT, BSTR, I4 or UI1 elements.
      static constexpr VARTYPE kElements[] = {VT_VARIANT, VT_BSTR, VT_I4, VT_UI1};
      const VARTYPE element = kElements[r.Byte() % 4];
      SAFEARRAY* sa = SafeArrayCreateVector(element, 0, r.Byte() % 4);
      if (sa == nullptr) return v;  // Empty
      m.k = K::kOther;
      Variant owner;
      owner.Raw().vt = static_cast<VARTYPE>(VT_ARRAY | element);
      owner.Raw().parray = sa;
      return Keep(a, std::move(owner));
    }
    case 25: {
      // A null array descriptor.
      m.k = K::kOther;
      v.vt = static_cast<VARTYPE>(VT_ARRAY | (r.Byte() % 2 == 0 ? VT_VARIANT : VT_BSTR));
      v.parray = nullptr;
      return v;
    }
    case 26: {
      // A tag that names no kind (nor a reference).
      static constexpr VARTYPE kInvalid[] = {15, 32, 0x0FFF, VT_VARIANT, 0x1000 | VT_I4, 0x8000 | VT_I4, 0x2FFF};
      m.k = K::kOther;
      const VARTYPE tag = kInvalid[r.Byte() % std::size(kInvalid)];
      // An array tag keeps a null descriptor: a copy would follow it.
      const auto bits = r.Bytes<std::int64_t>();
      return Scalar(tag, (tag & VT_ARRAY) != 0 ? 0 : bits);
    }
    case 27:
    case 28: {
      // A typed reference to a value's payload.
      if (plain) break;
      Model inner;
      VARIANT target = Build(r, a, inner, depth + 1, true);
      const VARTYPE base = target.vt;
      const bool typed = base != VT_EMPTY && base != VT_NULL && base != VT_RECORD && base != VT_DECIMAL &&
                         (base & 0xF000) == 0 && base != 15 && base != 32 && base != VT_VARIANT &&
                         (base & 0x0FFF) != 0x0FFF;
      if (!typed) break;
      a.cells.push_back(target);
      m = inner;
      m.isNull = false;
      m.links = 0;
      v.vt = static_cast<VARTYPE>(VT_BYREF | base);
      v.byref = (base & VT_ARRAY) != 0 ? static_cast<void*>(&a.cells.back().parray)
                                       : static_cast<void*>(&a.cells.back().llVal);
      return v;
    }
    case 29:
    case 30: {
      // A reference with nothing behind it, typed or untyped.
      if (plain) break;
      static constexpr VARTYPE kKinds[] = {VT_VARIANT, VT_I4, VT_BSTR, VT_R8, VT_DISPATCH, VT_BOOL, VT_CY};
      m = Fails(vexlo::ErrorNumber::kTypeMismatch);
      v.vt = static_cast<VARTYPE>(VT_BYREF | kKinds[r.Byte() % std::size(kKinds)]);
      v.byref = nullptr;
      return v;
    }
    case 31:
    case 32: {
      // The caller's variable: an untyped reference to another value.
      if (plain) break;
      VARIANT target = Build(r, a, m, depth + 1, false);
      a.cells.push_back(target);
      ++m.links;
      if (m.links > kMaxLinks) m = Fails(vexlo::ErrorNumber::kTypeMismatch);
      if (m.links > 64) m.isNull = false;
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = &a.cells.back();
      return v;
    }
    case 33: {
      // A long chain of variables, or one that points at itself.
      if (plain) break;
      const int n = r.Byte() % 80;
      if (n == 0) {
        a.cells.push_back(VARIANT{});
        VARIANT& self = a.cells.back();
        self.vt = VT_BYREF | VT_VARIANT;
        self.pvarVal = &self;
        m = Fails(vexlo::ErrorNumber::kTypeMismatch);
        return self;
      }
      a.cells.push_back(Build(r, a, m, depth + 1, true));
      VARIANT* previous = &a.cells.back();
      for (int k = 1; k < n; ++k) {
        VARIANT link;
        VariantInit(&link);
        link.vt = VT_BYREF | VT_VARIANT;
        link.pvarVal = previous;
        a.cells.push_back(link);
        previous = &a.cells.back();
      }
      m.links = n;
      if (n > 64) m.isNull = false;
      if (n > kMaxLinks) m = Fails(vexlo::ErrorNumber::kTypeMismatch);
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = previous;
      return v;
    }
    case 34:
    case 35:
    case 36: {
      // An object, through IDispatch or IUnknown, whose default value is the
      // next value, which may be an object again.
      Model inner;
      VARIANT value = Build(r, a, inner, depth + 1, true);
      Variant copy;
      if (FAILED(VariantCopy(&copy.Raw(), &value))) inner = Model{};  // a tag no copy can take: Empty
      m = inner;
      m.isNull = false;
      m.links = 0;
      m.objects = inner.objects + 1;
      if (m.objects > kMaxObjects) m = Fails(vexlo::ErrorNumber::kTypeMismatch, m.objects);
      Variant ref = Variant::Dispatch(a.page.Value(copy));
      if (op % 40 == 36) ref.Raw().vt = VT_UNKNOWN;
      return Keep(a, std::move(ref));
    }
    case 37: {
      // An object whose default value read fails.
      static constexpr HRESULT kStatuses[] = {static_cast<HRESULT>(0x800A0005u), static_cast<HRESULT>(0x800A0009u),
                                              E_FAIL, E_OUTOFMEMORY, S_FALSE};
      const HRESULT hr = kStatuses[r.Byte() % std::size(kStatuses)];
      IDispatch* object = a.page.FailingValue(hr, u"no value");
      // An error number is itself, a host status (out of memory too) its
      // own number; a record that says nothing failed still fails
      // (DISP_E_EXCEPTION).
      int number = static_cast<int>(hr);
      if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u) number = hr & 0xFFFF;
      if (hr == S_FALSE) number = static_cast<int>(DISP_E_EXCEPTION);
      m = Fails(static_cast<vexlo::ErrorNumber>(number), 1);
      return Keep(a, Variant::Dispatch(object));
    }
    case 38:
    case 39:
      // An empty object reference.
      m = Fails(vexlo::ErrorNumber::kObjectRequired, 1);
      v.vt = op % 40 == 38 ? VT_DISPATCH : VT_UNKNOWN;
      v.punkVal = nullptr;
      return v;
  }
  // A form not allowed here: Empty.
  m = Model{};
  return v;
}

std::u16string Digits(__int128 x) {
  if (x == 0) return u"0";
  const bool negative = x < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(x + 1)) + 1 : static_cast<unsigned __int128>(x);
  std::u16string out;
  for (; u != 0; u /= 10) out.insert(out.begin(), static_cast<char16_t>(u'0' + static_cast<int>(u % 10)));
  if (negative) out.insert(out.begin(), u'-');
  return out;
}

template <class T>
bool FailsWith(const Outcome<T>& o, vexlo::ErrorNumber number) {
  return !o.value && o.error == number;
}

// Every conversion of v against what the model says v is.
void CheckModel(const VARIANT& v, const Model& m) {
  using K = Model::K;
  constexpr auto kInvalidNull = vexlo::ErrorNumber::kInvalidNull;
  constexpr auto kOverflow = vexlo::ErrorNumber::kOverflow;
  constexpr auto kTypeMismatch = vexlo::ErrorNumber::kTypeMismatch;
  const std::u16string_view none;
  CHECK(vexlo::IsNull(v) == m.isNull, none);
  const auto text = Try([&] { return TextFormOf(v); });
  const auto cstr = Try([&] { return vexlo::CStr(v); });
  const auto cbool = Try([&] { return vexlo::CBool(v); });
  const auto ccur = Try([&] { return vexlo::CCur(v); });
  const auto cint = Try([&] { return vexlo::CInt(v); });
  const auto clng = Try([&] { return vexlo::CLng(v); });
  const auto cdbl = Try([&] { return vexlo::CDbl(v); });
  const auto whole = Try([&] { return vexlo::runtime::Int(v); });
  const bool numeric = vexlo::runtime::IsNumeric(v);
  auto all = [&](vexlo::ErrorNumber number) {
    return FailsWith(text, number) && FailsWith(cstr, number) && FailsWith(cbool, number) && FailsWith(ccur, number) &&
           FailsWith(cint, number) && FailsWith(clng, number) && FailsWith(cdbl, number) && FailsWith(whole, number);
  };
  switch (m.k) {
    case K::kEmpty:
      CHECK(text.value && text.value->empty(), none);
      CHECK(cbool.value && !*cbool.value && ccur.value && *ccur.value == 0, none);
      CHECK(cint.value && *cint.value == 0 && clng.value && *clng.value == 0 && cdbl.value && *cdbl.value == 0, none);
      CHECK(whole.value && whole.value->Raw().vt == VT_I2 && whole.value->Raw().iVal == 0, none);
      CHECK(numeric, none);
      return;
    case K::kNull:
      CHECK(vexlo::TextOf(v).IsNull() && FailsWith(cstr, kInvalidNull), none);
      CHECK(FailsWith(cbool, kInvalidNull) && FailsWith(ccur, kInvalidNull) && FailsWith(cint, kInvalidNull), none);
      CHECK(FailsWith(clng, kInvalidNull) && FailsWith(cdbl, kInvalidNull), none);
      CHECK(whole.value && whole.value->Raw().vt == VT_NULL, none);
      CHECK(!numeric, none);
      return;
    case K::kBool:
      CHECK(text.value && *text.value == (m.b ? u"True" : u"False"), none);
      CHECK(cbool.value && *cbool.value == m.b && ccur.value && *ccur.value == (m.b ? -10000 : 0), none);
      CHECK(cint.value && *cint.value == (m.b ? -1 : 0) && clng.value && *clng.value == (m.b ? -1 : 0), none);
      CHECK(cdbl.value && *cdbl.value == (m.b ? -1.0 : 0.0), none);
      CHECK(whole.value && whole.value->Raw().vt == VT_I2 && whole.value->Raw().iVal == (m.b ? -1 : 0), none);
      CHECK(numeric, none);
      return;
    case K::kWhole: {
      const std::u16string digits = Digits(m.whole);
      CHECK(text.value && *text.value == digits, digits);
      CHECK(cbool.value && *cbool.value == (m.whole != 0), digits);
      const __int128 cy = m.whole * 10000;
      if (cy >= std::numeric_limits<std::int64_t>::min() && cy <= std::numeric_limits<std::int64_t>::max()) {
        CHECK(ccur.value && *ccur.value == static_cast<std::int64_t>(cy), digits);
      } else {
        CHECK(FailsWith(ccur, kOverflow), digits);
      }
      if (m.whole >= std::numeric_limits<std::int32_t>::min() && m.whole <= std::numeric_limits<std::int32_t>::max()) {
        CHECK(clng.value && *clng.value == static_cast<std::int32_t>(m.whole), digits);
      } else {
        CHECK(FailsWith(clng, kOverflow), digits);
      }
      if (m.whole >= -32768 && m.whole <= 32767) {
        CHECK(cint.value && *cint.value == static_cast<std::int16_t>(m.whole), digits);
      } else {
        CHECK(FailsWith(cint, kOverflow), digits);
      }
      CHECK(cdbl.value && *cdbl.value == static_cast<double>(m.whole), digits);
      // A whole number is its own floor, in its own kind.
      CHECK(whole.value && TextFormOf(whole.value->Raw()) == digits, digits);
      CHECK(numeric, digits);
      return;
    }
    case K::kFloat:
      CheckDouble(m.d, v, m.r4);
      CHECK(cbool.value && *cbool.value == (m.d != 0), none);
      CHECK(cdbl.value && (*cdbl.value == m.d || (std::isnan(m.d) && std::isnan(*cdbl.value))), none);
      CHECK(whole.value && whole.value->Raw().vt == (m.r4 ? VT_R4 : VT_R8), none);
      if (!std::isnan(m.d)) {
        const double floor = m.r4 ? static_cast<double>(std::floor(static_cast<float>(m.d))) : std::floor(m.d);
        const double got = m.r4 ? whole.value->Raw().fltVal : whole.value->Raw().dblVal;
        CHECK(got == floor, none);
      }
      CHECK(numeric, none);
      return;
    case K::kCy: {
      CheckCurrency(m.cy, v);
      CHECK(cbool.value && *cbool.value == (m.cy != 0), none);
      CHECK(cdbl.value && *cdbl.value == static_cast<double>(m.cy) / 10000.0, none);
      const __int128 r = m.cy % 10000;
      const __int128 floor = m.cy - r - (r < 0 ? 10000 : 0);
      if (floor >= std::numeric_limits<std::int64_t>::min()) {
        CHECK(whole.value && whole.value->Raw().vt == VT_CY && whole.value->Raw().cyVal.int64 == floor, none);
      } else {
        CHECK(FailsWith(whole, kOverflow), none);
      }
      CHECK(numeric, none);
      return;
    }
    case K::kText:
      CheckText(m.text, v);
      CHECK(text.value && *text.value == m.text, m.text);
      return;
    case K::kFails:
      CHECK(all(m.error), none);
      CHECK(!numeric, none);
      return;
    case K::kOther:
      CHECK(all(kTypeMismatch), none);
      CHECK(!numeric, none);
      return;
    case K::kPlain: {
      const VARIANT& p = m.plain;
      auto same = [](const auto& a, const auto& b) {
        if (a.error != b.error || a.value.has_value() != b.value.has_value()) return false;
        return !a.value || std::memcmp(&*a.value, &*b.value, sizeof *a.value) == 0;
      };
      const auto plainText = Try([&] { return TextFormOf(p); });
      CHECK(text.error == plainText.error && text.value == plainText.value, none);
      CHECK(same(cbool, Try([&] { return vexlo::CBool(p); })), none);
      CHECK(same(ccur, Try([&] { return vexlo::CCur(p); })), none);
      CHECK(same(cint, Try([&] { return vexlo::CInt(p); })), none);
      CHECK(same(clng, Try([&] { return vexlo::CLng(p); })), none);
      CHECK(same(cdbl, Try([&] { return vexlo::CDbl(p); })), none);
      const auto plainWhole = Try([&] { return vexlo::runtime::Int(p); });
      CHECK(whole.error == plainWhole.error && whole.value.has_value() == plainWhole.value.has_value(), none);
      if (whole.value) {
        CHECK(whole.value->Raw().vt == plainWhole.value->Raw().vt, none);
        const auto a = Try([&] { return TextFormOf(whole.value->Raw()); });
        const auto b = Try([&] { return TextFormOf(plainWhole.value->Raw()); });
        CHECK(a.error == b.error && a.value == b.value, none);
      }
      CHECK(numeric == vexlo::runtime::IsNumeric(p), none);
      return;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] == 5) {
    if (size < 15) return 0;
    CheckDecimal(data + 1);
    return 0;
  }
  if (data[0] == 4) {
    if (size < 9) return 0;
    double d;
    std::memcpy(&d, data + 1, sizeof d);
    CheckDate(d);
    return 0;
  }
  if (data[0] >= 0x80) {
    Arena arena;
    Reader reader(data + 1, size - 1);
    Model model;
    VARIANT v = Build(reader, arena, model, 0, false);
    CheckModel(v, model);
    return 0;
  }
  switch (data[0] % 8) {
    case 6: {
      if (size < 9) return 0;
      double d;
      std::memcpy(&d, data + 1, sizeof d);
      CheckDouble(d, Variant::R8(d));
      break;
    }
    case 7: {
      if (size < 9) return 0;
      std::int64_t c;
      std::memcpy(&c, data + 1, sizeof c);
      CheckCurrency(c, Variant::Cy(c));
      break;
    }
    default: {
      std::u16string t = DecodeText(data + 1, size - 1);
      CheckText(t, Variant::Text(t));
    }
  }
  return 0;
}
