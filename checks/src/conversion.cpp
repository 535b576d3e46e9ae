// chkbool and chkmoney: whether a conversion succeeds, in error-trapping mode.
// A failing conversion is abandoned and the error number decides the result.

#include "vexlo/checks/checks.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/trap.h"

namespace vexlo {

namespace {

template <class Convert>
Variant Converts(const VARIANT& str, Convert convert) {
  // The argument is only read, so the borrowed value stands for the method's
  // own copy. The converted value is dropped: only whether it was made counts.
  ErrorTrap trap;
  const bool converted = trap.Step([&] { [[maybe_unused]] auto scratch = convert(str); });
  // A host status may carry the error number 0 (0x800A0000), so the failure
  // itself counts as well as the number.
  return Variant::Bool(converted && trap.Number() == ErrorNumber::kNone);
}

}  // namespace

Variant chkbool(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return CBool(v); });
}

Variant chkmoney(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return CCur(v); });
}

}  // namespace vexlo
