// Short names for values in test tables and error capture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fake_object.h"
#include "test_support.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/trap.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

inline Variant Empty() { return Variant(); }
inline Variant Null() { return Variant::Null(); }
inline Variant I2(std::int16_t x) { return Variant::I2(x); }
inline Variant I4(std::int32_t x) { return Variant::I4(x); }
inline Variant R4(float x) { return Variant::R4(x); }
inline Variant R8(double x) { return Variant::R8(x); }
inline Variant Cy(std::int64_t tenThousandths) { return Variant::Cy(tenThousandths); }
inline Variant Bool(bool x) { return Variant::Bool(x); }
inline Variant T(std::u16string_view x) { return Variant::Text(x); }

// A value of a kind the static constructors do not make (VT_UI1, VT_I8, VT_DATE...).
inline Variant Raw(VARTYPE vt, std::int64_t payload) {
  Variant v;
  v.Raw().vt = vt;
  v.Raw().llVal = payload;
  return v;
}

// A one-dimensional array of VT_VARIANT texts, from index 0.
inline Variant TextArray(std::initializer_list<std::u16string_view> items) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  void* data = nullptr;
  SafeArrayAccessData(psa, &data);
  auto* elements = static_cast<VARIANT*>(data);
  for (auto item : items) *elements++ = Variant::Text(item).Detach();
  SafeArrayUnaccessData(psa);
  Variant v;
  v.Raw().vt = VT_ARRAY | VT_VARIANT;
  v.Raw().parray = psa;
  return v;
}

// The error number an action raises, ErrorNumber::kNone when it completes.
template <class F>
ErrorNumber ErrorOf(F&& action) {
  ErrorTrap trap;
  trap.Step(std::forward<F>(action));
  return trap.Number();
}

// A value for failure messages: its text form, or its kind when it has none.
inline std::string Show(const Variant& v) {
  std::string shown = "<kind " + std::to_string(v.Kind()) + ">";
  ErrorTrap trap;
  trap.Step([&] {
    TextForm t = TextOf(v);
    if (t.IsNull()) {
      shown = "<Null>";
    } else {
      shown = Narrow(t.View());
      shown.insert(shown.begin(), '"');
      shown.push_back('"');
    }
  });
  return shown;
}

// Same kind (after following references) and, for values, equal.
inline ::testing::AssertionResult Same(const Variant& actual, const Variant& expected) {
  if (actual.Kind() != expected.Kind())
    return ::testing::AssertionFailure() << "kind " << actual.Kind() << ", expected " << expected.Kind();
  if (expected.Kind() == VT_EMPTY || expected.Kind() == VT_NULL) return ::testing::AssertionSuccess();
  if (runtime::Equal(actual, expected) != runtime::Tri::kTrue)
    return ::testing::AssertionFailure() << "value " << Show(actual) << ", expected " << Show(expected);
  return ::testing::AssertionSuccess();
}

}  // namespace vexlo::test
