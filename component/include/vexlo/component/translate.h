// The component's error boundary: every COM entry point of the component is
// a noexcept function whose body is a try-block ending in
// `catch (...) { return FailWith(...); }`.
#pragma once

#include "vexlo/component/guids.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/translate.h"

namespace vexlo::component {

// Call only inside a catch handler. vexlo::FailWith with the class as the
// error's source ("vexlo.function"): the exception's status and
// description, recorded as the thread's error information for iid, and with
// info filled in as DISP_E_EXCEPTION. Errors: none.
inline HRESULT FailWith(const IID& iid, EXCEPINFO* info) noexcept { return vexlo::FailWith(kErrorSource, iid, info); }

}  // namespace vexlo::component
