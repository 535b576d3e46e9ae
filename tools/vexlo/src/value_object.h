// An object whose default value is a given value, as the item of a form's
// collection (Request.Form("name")) reaches a method: the literal Obj(x).
#pragma once

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/variant.h"

namespace vexlo::cli {

// A new object whose default member (DISPID_VALUE, as a property get or a
// method with no argument) answers a copy of value. Throws std::bad_alloc.
platform::ComPtr<IDispatch> MakeValueObject(const Variant& value);

}  // namespace vexlo::cli
