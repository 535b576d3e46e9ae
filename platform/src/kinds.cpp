#include "vexlo/platform/com.h"

namespace vexlo::platform {

std::size_t ValueWidth(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    default:
      return 0;
  }
}

bool ReadReferent(const VARIANT& ref, VARIANT& out) noexcept {
  if ((ref.vt & VT_BYREF) == 0 || ref.byref == nullptr) return false;
  const auto base = static_cast<VARTYPE>(ref.vt & ~VT_BYREF);
  VARIANT value{};  // the bytes a kind does not fill read as zero
  value.vt = base;
  if ((base & VT_ARRAY) != 0) {
    value.parray = *ref.pparray;
    out = value;
    return true;
  }
  switch (base) {
    case VT_I1:
    case VT_UI1:
      value.bVal = *ref.pbVal;
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      value.iVal = *ref.piVal;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      value.lVal = *ref.plVal;
      break;
    case VT_R4:
      value.fltVal = *ref.pfltVal;
      break;
    case VT_R8:
    case VT_DATE:
      value.dblVal = *ref.pdblVal;
      break;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
      value.llVal = *static_cast<const LONGLONG*>(ref.byref);
      break;
    case VT_BSTR:
      value.bstrVal = *ref.pbstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      value.punkVal = *ref.ppunkVal;
      break;
    case VT_DECIMAL:
      value.decVal = *ref.pdecVal;
      value.vt = VT_DECIMAL;  // over the decimal's reserved field
      break;
    default:
      return false;
  }
  out = value;
  return true;
}

}  // namespace vexlo::platform
