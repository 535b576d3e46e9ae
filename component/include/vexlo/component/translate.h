// The one place where an exception becomes a COM status. Every COM entry
// point of the component is a noexcept function whose body is a try-block
// ending in `catch (...) { return FailWith(...); }`.
#pragma once

#include "vexlo/platform/com.h"

namespace vexlo::component {

// Call only inside a catch handler. Turns the exception being handled into
// a status: vexlo::Error into its own status (0x800A0000 + number, or the
// host's status), std::bad_alloc into error 7, anything else into
// E_UNEXPECTED. The description is the error's own, else the fixed one of
// its number (a host status 0x800A0000 + n without a description). Records source and description as the thread's error
// information for interface iid. With info (a dispatch call), fills it in
// (wCode 0, scode the status, source "vexlo.function", the description) and
// returns DISP_E_EXCEPTION; without it returns the status itself.
HRESULT FailWith(const IID& iid, EXCEPINFO* info) noexcept;

}  // namespace vexlo::component
