/*
 * Wraps one value in a reference-counted Automation object that answers for its default member
 * alone. A caller reaches the value by invoking DISPID_VALUE without arguments and receives a copy
 * of the Variant held here; the object deletes itself when its last reference is released.
 */
#include "value_object.h"

#include <atomic>
#include <new>

#include "vexlo/platform/no_type_info.h"

namespace vexlo::cli {

namespace {

class ValueObject final : public platform::DispatchWithoutTypeInfo<> {
 public:
  explicit ValueObject(const Variant& value) : value_(value) {}
  ValueObject(const ValueObject&) = delete;
  ValueObject& operator=(const ValueObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --refs_;
    // The count was taken into left first, because refs_ no longer exists after the delete.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // The object has no named members: only its default value.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    if (ids != nullptr)
      for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    // One of the two bits is enough, since callers may set both at once; a property put alone is
    // refused.
    if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params != nullptr && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    // A caller that discards the value passes no result, and the call still succeeds.
    if (result == nullptr) return S_OK;
    return VariantCopy(result, &value_.Raw());
  }

 private:
  ~ValueObject() = default;

  // Starts at 1 for the creator, whose reference MakeValueObject hands over with Adopt.
  std::atomic<long> refs_{1};
  Variant value_;
};

}  // namespace

platform::ComPtr<IDispatch> MakeValueObject(const Variant& value) {
  return platform::ComPtr<IDispatch>::Adopt(new ValueObject(value));
}

}  // namespace vexlo::cli
