// The status of a failure inside the activation functions, for their catch
// handlers: the caller's side of activation hands on statuses and records
// no error information of the class's.
#pragma once

#include <new>

#include "vexlo/platform/com.h"
#include "vexlo/values/error.h"

namespace vexlo::activation {

// Call only inside a catch handler. An Error's own status, error 7's
// status when memory ran out, E_UNEXPECTED for anything else.
inline HRESULT CurrentFailure() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    return e.Hresult();
  } catch (const std::bad_alloc&) {
    return HresultOf(ErrorNumber::kOutOfMemory);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace vexlo::activation
