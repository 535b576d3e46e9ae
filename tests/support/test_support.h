// Small helpers the test suites share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

// The error f raises; a test failure when it raises none.
inline Error Caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error::OfNumber(ErrorNumber::kNone);
}

// A script's variable passed by reference (VT_BYREF | VT_VARIANT): the
// value points at target, which must outlive it, and owns nothing.
inline Variant Ref(VARIANT& target) noexcept {
  Variant v;
  v.Raw().vt = VT_BYREF | VT_VARIANT;
  v.Raw().pvarVal = &target;
  return v;
}
inline Variant Ref(Variant& target) noexcept { return Ref(target.Raw()); }

// Text for test messages.
inline std::string Narrow(std::u16string_view s) { return ToUtf8(s); }

// A VT_DATE value: days since 1899-12-30, the fraction the time of day.
inline Variant Date(double days) {
  Variant v;
  v.Raw().vt = VT_DATE;
  v.Raw().date = days;
  return v;
}

// The day count of a time of day given in hours, minutes and seconds.
constexpr double Time(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

// A VT_DECIMAL value written as the decimal text it stands for ("-123.45",
// up to 29 digits and 28 decimals); the scale is the number of decimals
// written, trailing zeros included.
inline Variant Dec(std::u16string_view text) {
  DECIMAL d{};
  std::uint32_t limb[3] = {};  // most significant first
  bool point = false;
  for (char16_t c : text) {
    if (c == u'-') {
      d.sign = DECIMAL_NEG;
    } else if (c == u'.') {
      point = true;
    } else {
      std::uint64_t carry = static_cast<unsigned>(c - u'0');
      for (int i = 2; i >= 0; --i) {
        const std::uint64_t current = std::uint64_t{limb[i]} * 10 + carry;
        limb[i] = static_cast<std::uint32_t>(current);
        carry = current >> 32;
      }
      if (point) ++d.scale;
    }
  }
  d.Hi32 = limb[0];
  d.Lo64 = (std::uint64_t{limb[1]} << 32) | limb[2];
  Variant v;
  v.Raw().decVal = d;
  v.Raw().vt = VT_DECIMAL;
  return v;
}

}  // namespace vexlo::test
