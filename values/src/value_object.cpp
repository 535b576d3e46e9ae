#include "vexlo/values/value_object.h"

namespace vexlo {

HRESULT ValueObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) noexcept {
  if (ids != nullptr)
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT ValueObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                            UINT*) {
  if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
  if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0) return DISP_E_MEMBERNOTFOUND;
  if (params != nullptr && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  return ReadValue(result, info);
}

namespace {

class CopiedValue final : public ValueObject {
 public:
  explicit CopiedValue(const Variant& value) : value_(value) {}

 protected:
  HRESULT ReadValue(VARIANT* result, EXCEPINFO*) override {
    return result == nullptr ? S_OK : VariantCopy(result, &value_.Raw());
  }

 private:
  ~CopiedValue() override = default;

  Variant value_;
};

}  // namespace

platform::ComPtr<IDispatch> MakeValueObject(const Variant& value) {
  return platform::MakeCom<CopiedValue, IDispatch>(value);
}

}  // namespace vexlo
