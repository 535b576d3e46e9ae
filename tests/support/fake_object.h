// The one hand-made IDispatch of the tests: an argument object whose
// default value the test chooses. The simulated host's values (host/sim.h)
// serve where a page is at hand; this one also counts its reads, can hide
// IDispatch and can act while it is being read, and lives without a page.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

namespace vexlo::test {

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
  // Runs f at every read, before the read answers (to act while the
  // component is inside a method).
  void OnRead(std::function<void()> f) { onRead_ = std::move(f); }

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
  ~TestObject() = default;

  std::atomic<ULONG> refs_{1};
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
