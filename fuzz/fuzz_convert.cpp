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
//   VT_CY    eight bytes of a currency count.
// A broken invariant is reported and aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/variant.h"
#include "vexlo/runtime/runtime.h"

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

void CheckText(std::u16string_view t) {
  Variant v = Variant::Text(t);
  const std::optional<Exact> exact = ReadExact(t);

  // The text form of text is itself.
  CHECK(TextFormOf(v) == t, t);

  // IsNumeric, ParseNumber and the core form agree.
  const std::optional<double> number = vexlo::ParseNumber(t);
  CHECK(vexlo::IsNumeric(v) == number.has_value(), t);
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
  const auto whole = Try([&] { return vexlo::Int(v); });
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

void CheckDouble(double d) {
  Variant v = Variant::R8(d);
  std::u16string form = TextFormOf(v);
  const auto clng = Try([&] { return vexlo::CLng(v); });
  const auto cint = Try([&] { return vexlo::CInt(v); });
  const auto ccur = Try([&] { return vexlo::CCur(v); });
  const double r = vexlo::RoundHalfEven(d);
  if (std::isfinite(d)) {
    CHECK(vexlo::IsNumeric(v), form);
    CHECK(r == std::nearbyint(d), form);  // the default rounding mode is to nearest, ties to even
    // The text form reads back as a number close to d (15 significant digits).
    auto back = vexlo::ParseNumber(form);
    CHECK(back.has_value(), form);
    if (std::fabs(d) < 1e300 && std::fabs(d) > 1e-300) CHECK(std::fabs(*back - d) <= std::fabs(d) * 1e-14, form);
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
    CHECK(ccur.value && std::fabs(static_cast<double>(*ccur.value) / 1e4 - d) <= 0.00005 + std::fabs(d) * 1e-15, form);
  } else if (!std::isfinite(d) || std::fabs(d) > 9.3e14) {
    CHECK(ccur.error == vexlo::ErrorNumber::kOverflow, form);
  }
}

void CheckCurrency(std::int64_t c) {
  Variant v = Variant::Cy(c);
  std::u16string form = TextFormOf(v);
  auto back = Try([&] { return vexlo::ParseCurrency(form); });
  CHECK(back.value && back.value->has_value() && **back.value == c, form);
  CHECK(vexlo::IsNumeric(Variant::Text(form)), form);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 8) {
    case 6: {
      if (size < 9) return 0;
      double d;
      std::memcpy(&d, data + 1, sizeof d);
      CheckDouble(d);
      break;
    }
    case 7: {
      if (size < 9) return 0;
      std::int64_t c;
      std::memcpy(&c, data + 1, sizeof c);
      CheckCurrency(c);
      break;
    }
    default:
      CheckText(DecodeText(data + 1, size - 1));
  }
  return 0;
}
