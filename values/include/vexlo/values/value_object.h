// Objects that stand for a value: the default member (DISPID_VALUE, read as a
// property get or called as a method, without arguments) gives the value,
// and there is no other member. An item of a page's collection
// (Request.Form("name")) reaches a method as such an object.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_object.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/no_type_info.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// The dispatch side of an object that stands for a value, counted by its
// references; ReadValue says what the value is.
class ValueObject : public platform::ComObject<platform::DispatchWithoutTypeInfo<>> {
 public:
  // No member has a name: every identifier DISPID_UNKNOWN. Errors: always
  // DISP_E_UNKNOWNNAME.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) noexcept override;
  // The default value, as ReadValue gives it. Errors: DISP_E_MEMBERNOTFOUND
  // for another member or for flags with neither a property get nor a method
  // call, DISP_E_BADPARAMCOUNT for arguments; those of ReadValue.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT* argError) override;

 protected:
  ValueObject() noexcept = default;
  ~ValueObject() override = default;

  // The value into result: an empty VARIANT, or null when the caller wants
  // no result. Errors: a failing status, with info filled where the caller
  // gave one for DISP_E_EXCEPTION.
  virtual HRESULT ReadValue(VARIANT* result, EXCEPINFO* info) = 0;
};

// A new object whose default value is a copy of value (nothing is read for a
// caller that wants no result). Errors: throws std::bad_alloc.
platform::ComPtr<IDispatch> MakeValueObject(const Variant& value);

}  // namespace vexlo
