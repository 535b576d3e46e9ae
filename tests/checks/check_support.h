// Values, test objects and call outcomes shared by the tests of the checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "fake_object.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

// The tests of the checks name the checks and their findings without the
// library's prefix.
using checks::BoolConversion;
using checks::chkbool;
using checks::chkcn;
using checks::ChkEmail;
using checks::ChkID;
using checks::ChkLen;
using checks::chkmoney;
using checks::ChkNum;
using checks::ChkStr;
using checks::CnFault;
using checks::CnFinding;
using checks::ConversionFinding;
using checks::CurrencyConversion;
using checks::EmailFault;
using checks::EmailFinding;
using checks::FindCnFault;
using checks::FindEmailFault;
using checks::FindForbidden;
using checks::FindIdFault;
using checks::FindNonDigit;
using checks::IdFault;
using checks::IdFinding;
using checks::kNoUnit;
using checks::UnitWeight;

inline Variant Text(std::u16string_view s) { return Variant::Text(s); }

inline std::u16string Repeat(std::u16string_view unit, std::size_t n) {
  std::u16string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// An array of two Empty elements.
inline Variant Array() {
  Variant v;
  v.Raw().vt = VT_ARRAY | VT_VARIANT;
  v.Raw().parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  return v;
}

inline Variant Object(const platform::ComPtr<TestObject>& o) { return Variant::Dispatch(o.Get()); }
inline Variant ObjectOf(Variant defaultValue) { return Object(TestObject::Returning(std::move(defaultValue))); }
inline Variant FailingObject() { return Object(TestObject::Failing(E_FAIL)); }

// What a call gave: an error number, or a verdict (-1, 0) or a count.
struct Outcome {
  ErrorNumber error = ErrorNumber::kNone;
  int value = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (o.error != ErrorNumber::kNone) return os << "error " << static_cast<int>(o.error);
    return os << "value " << o.value;
  }
};
inline constexpr Outcome kTrue{ErrorNumber::kNone, -1};
inline constexpr Outcome kFalse{ErrorNumber::kNone, 0};
constexpr Outcome Fails(ErrorNumber number) { return {number, 0}; }
constexpr Outcome Count(int n) { return {ErrorNumber::kNone, n}; }

// Calls f(arg), expecting a result of kind `kind` when it returns.
template <class F, class Arg>
Outcome Call(F f, Arg& arg, VARTYPE kind = VT_BOOL) {
  try {
    Variant r = f(arg);
    EXPECT_EQ(r.Raw().vt, kind);
    return {ErrorNumber::kNone, r.Raw().vt == VT_BOOL ? r.Raw().boolVal : r.Raw().iVal};
  } catch (const Error& e) {
    return {e.Number(), 0};
  }
}

// The text a value holds directly (VT_BSTR), for comparisons.
inline std::u16string_view Held(const VARIANT& v) { return platform::View(v.bstrVal); }

// A short description of a value for failure messages.
inline std::string Describe(const VARIANT& v) {
  std::string s = "kind " + std::to_string(v.vt);
  if (v.vt == VT_BSTR) {
    std::u16string_view t = Held(v);
    s += " len " + std::to_string(t.size()) + " \"";
    for (char16_t c : t.substr(0, 24)) {
      if (c >= 0x20 && c < 0x7F) {
        s += static_cast<char>(c);
      } else {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
        s += buf;
      }
    }
    s += t.size() > 24 ? "...\"" : "\"";
  }
  return s;
}

// The bits of a value and the text it holds, to show that a call left it alone.
struct Snapshot {
  explicit Snapshot(const VARIANT& v) : raw(v), text(v.vt == VT_BSTR ? Held(v) : std::u16string_view{}) {}
  bool Same(const VARIANT& v) const {
    return std::memcmp(&raw, &v, sizeof raw) == 0 && (v.vt != VT_BSTR || Held(v) == text);
  }
  VARIANT raw;
  std::u16string text;
};

// Switches the ANSI code page for one test and restores the old one.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(unsigned page) : old_(platform::AnsiCodePage()) { ok_ = platform::SetAnsiCodePage(page); }
  ~ScopedCodePage() { platform::SetAnsiCodePage(old_); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;
  bool Ok() const { return ok_; }

 private:
  unsigned old_;
  bool ok_ = false;
};

}  // namespace vexlo::test
