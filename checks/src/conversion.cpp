// chkbool and chkmoney: whether a conversion succeeds, in error-trapping mode.
// The steps are numbered as the method's own; a failing conversion resumes
// at step 4, which reads the error number.

#include "vexlo/checks/checks.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/trap.h"

namespace vexlo {

namespace {

template <class Convert>
Variant Converts(const VARIANT& str, Convert convert) {
  // 1. The argument is only read, so the borrowed value stands for the
  //    method's own copy; the result starts Empty.
  Variant result;
  // 2. Error-trapping mode on: the error number is 0.
  ErrorTrap trap;
  // 3. Convert into the scratch value, which nothing reads. On failure the
  //    step is abandoned and execution goes on with step 4.
  const bool converted = trap.Step([&] { [[maybe_unused]] auto scratch = convert(str); });
  // 4. Any error goes to step 5, none to step 6. A host status may carry the
  //    error number 0 (0x800A0000), so the failure itself counts too.
  if (!converted || trap.Number() != ErrorNumber::kNone) {
    // 5.
    result = Variant::Bool(false);
    return result;
  }
  // 6.
  result = Variant::Bool(true);
  return result;
}

}  // namespace

Variant chkbool(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return CBool(v); });
}

Variant chkmoney(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return CCur(v); });
}

}  // namespace vexlo
