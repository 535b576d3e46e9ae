// Short names for values in test tables, an IDispatch test double whose
// default value is chosen by the test, and error capture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/trap.h"
#include "vexlo/values/variant.h"
#include "vexlo/runtime/runtime.h"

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

// A VT_BYREF | VT_VARIANT reference to target (which must outlive it).
inline Variant RefTo(Variant& target) {
  Variant v;
  v.Raw().vt = VT_BYREF | VT_VARIANT;
  v.Raw().pvarVal = &target.Raw();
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

// The error number an action raises, 0 when it completes.
template <class F>
int ErrorOf(F&& action) {
  ErrorTrap trap;
  trap.Step(std::forward<F>(action));
  return trap.Number();
}

inline std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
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
      shown = Utf8(t.View());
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
  if (Equal(actual, expected) != Tri::kTrue)
    return ::testing::AssertionFailure() << "value " << Show(actual) << ", expected " << Show(expected);
  return ::testing::AssertionSuccess();
}

// An object whose default value (DISPID_VALUE) is a chosen value, or whose
// read fails with a chosen status. It counts its reads and its references.
class TestObject final : public IDispatch {
 public:
  static platform::ComPtr<TestObject> Returning(Variant value) {
    auto* o = new TestObject;
    o->value_ = std::move(value);
    return platform::ComPtr<TestObject>::Adopt(o);
  }
  // DISP_E_EXCEPTION fails with an EXCEPINFO whose scode is `scode`.
  static platform::ComPtr<TestObject> Failing(HRESULT hr, HRESULT scode = 0) {
    auto* o = new TestObject;
    o->failure_ = hr;
    o->scode_ = scode;
    return platform::ComPtr<TestObject>::Adopt(o);
  }
  // Answers only IUnknown, so that a VT_UNKNOWN of it has no default value.
  void HideDispatch() { hideDispatch_ = true; }

  int Reads() const { return reads_; }
  ULONG References() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || (riid == IID_IDispatch && !hideDispatch_)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if ((flags & DISPATCH_PROPERTYGET) == 0 || params == nullptr || params->cArgs != 0) return E_INVALIDARG;
    ++reads_;
    if (failure_ != S_OK) {
      if (failure_ == DISP_E_EXCEPTION && info != nullptr) {
        info->scode = scode_;
        info->bstrDescription = SysAllocString(platform::AsOle(u"test failure"));
      }
      return failure_;
    }
    if (result == nullptr) return E_POINTER;
    return VariantCopy(result, &value_.Raw());
  }

 private:
  TestObject() = default;
  ~TestObject() = default;

  std::atomic<ULONG> refs_{1};
  int reads_ = 0;
  bool hideDispatch_ = false;
  HRESULT failure_ = S_OK;
  HRESULT scode_ = 0;
  Variant value_;
};

// A VT_DISPATCH value of an object whose default value is `value`.
inline Variant Obj(Variant value) { return Variant::Dispatch(TestObject::Returning(std::move(value)).Get()); }

}  // namespace vexlo::test
