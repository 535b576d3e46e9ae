// The one place where an exception becomes a COM status. Every COM entry
// point is a noexcept function whose body is a try-block ending in
// `catch (...) { return FailWith(...); }` (or, where the caller records no
// error information, `CurrentFailure().status`).
#pragma once

#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo {

// What the exception being handled stands for.
struct Failure {
  HRESULT status;
  // The error's own description, else the fixed one of its number; empty
  // for E_UNEXPECTED. It views the exception in flight or a fixed text:
  // valid while the handler runs.
  std::u16string_view description;
};

// Call only inside a catch handler. vexlo::Error gives its own status
// (0x800A0000 + number, or the host's status), std::bad_alloc error 7's
// status, anything else E_UNEXPECTED; the description is the error's own,
// else the fixed one of its number (a host status 0x800A0000 + n without a
// description). Errors: none.
Failure CurrentFailure() noexcept;

// Call only inside a catch handler. Hands the failure of CurrentFailure()
// to the caller, with source naming the object that failed. With info (a
// dispatch call) fills it in (wCode 0, scode the status, source, the
// description; a text that cannot be allocated stays null), leaves the
// thread's error object alone and returns DISP_E_EXCEPTION; without it (a
// call through the vtable, or a dispatch call with no record) sets the
// thread's error object for interface iid and returns the status itself.
// Errors: none.
HRESULT FailWith(std::u16string_view source, const IID& iid, EXCEPINFO* info) noexcept;

}  // namespace vexlo
