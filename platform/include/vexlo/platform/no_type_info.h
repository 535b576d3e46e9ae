// The type-information members of an IDispatch that describes itself to no
// one: callers reach its members by name only.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_object.h"

namespace vexlo::platform {

// Derive from this in place of IDispatch. GetTypeInfoCount gives 0 (Errors:
// E_POINTER for a null count); GetTypeInfo gives no type information, a
// null where the caller gave a place (Errors: always kNoTypeInfo).
template <HRESULT kNoTypeInfo = E_NOTIMPL>
class DispatchWithoutTypeInfo : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return kNoTypeInfo;
  }

 protected:
  DispatchWithoutTypeInfo() noexcept = default;
  ~DispatchWithoutTypeInfo() = default;
};

// Listed in a ComObject in place of IDispatch, which it implements in part.
template <HRESULT kNoTypeInfo>
struct InterfaceTraits<DispatchWithoutTypeInfo<kNoTypeInfo>> : InterfaceTraits<IDispatch> {};

}  // namespace vexlo::platform
