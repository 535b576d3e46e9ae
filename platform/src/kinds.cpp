#include <cstring>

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
  if ((base & VT_ARRAY) != 0) {
    value.parray = *ref.pparray;
  } else if (base == VT_DECIMAL) {
    value.decVal = *ref.pdecVal;  // over the kind's place too: the kind is set below
  } else if (std::size_t width = ValueWidth(base); width != 0) {
    // Every payload field starts the union, and the referent is that field's type.
    std::memcpy(&value.llVal, ref.byref, width);
  } else {
    return false;
  }
  value.vt = base;
  out = value;
  return true;
}

}  // namespace vexlo::platform
