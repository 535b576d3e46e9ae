// The one hand-made IDispatch of the tests: an argument object whose
// default value the test chooses. The simulated host's values (pageobjects/sim.h)
// serve where a page is at hand; this one also counts its reads, can hide
// IDispatch and can act while it is being read, and lives without a page.
// Its dispatch side is the value library's ValueObject, as the vexlo
// command's Obj(x) is.
#pragma once

#include <functional>
#include <utility>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/value_object.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

// An object whose default value (DISPID_VALUE) is a chosen value, or whose
// read fails with a chosen status. It counts its reads and its references.
class TestObject final : public ValueObject {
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
  // Runs f at every read, before the read answers (to act while the
  // component is inside a method).
  void OnRead(std::function<void()> f) { onRead_ = std::move(f); }

  int Reads() const { return reads_; }
  ULONG References() const { return ReferenceCount(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (hideDispatch_ && IsEqualIID(riid, IID_IDispatch)) {
      if (ppv != nullptr) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ValueObject::QueryInterface(riid, ppv);
  }

 protected:
  HRESULT ReadValue(VARIANT* result, EXCEPINFO* info) override {
    ++reads_;
    if (onRead_) onRead_();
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
  ~TestObject() override = default;

  int reads_ = 0;
  bool hideDispatch_ = false;
  HRESULT failure_ = S_OK;
  HRESULT scode_ = 0;
  Variant value_;
  std::function<void()> onRead_;
};

// A VT_DISPATCH value of an object whose default value is `value`.
inline Variant Obj(Variant value) { return Variant::Dispatch(TestObject::Returning(std::move(value)).Get()); }

}  // namespace vexlo::test
