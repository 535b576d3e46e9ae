// Calls through IDispatch, by dispatch identifier or by name.
#pragma once

#include <span>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// IDispatch::Invoke with args in natural order (first argument first; they
// are passed to Invoke last first, as DISPPARAMS wants). Errors: Error(424)
// for a null object; a failing status is raised with the description of the
// EXCEPINFO the object filled in (for DISP_E_EXCEPTION its scode when that
// is a failure, else the error number of its wCode, else DISP_E_EXCEPTION
// itself: a failed call never raises a success status), whatever the status,
// E_OUTOFMEMORY included.
Variant Invoke(IDispatch* object, DISPID id, WORD flags, std::span<VARIANT> args = {});
// The dispatch identifier of a name. Errors: the object's status.
DISPID IdOfName(IDispatch* object, std::u16string_view name);
// Invoke by name.
Variant InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<VARIANT> args = {});
// The default value: a property get of DISPID_VALUE.
Variant DefaultValue(IDispatch* object);

}  // namespace vexlo
