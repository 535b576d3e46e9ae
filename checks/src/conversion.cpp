// chkbool and chkmoney: whether a conversion succeeds, in error-trapping mode.
// A failing conversion is abandoned and the error number decides the result.

#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/trap.h"

namespace vexlo::checks {

namespace {

template <class Convert>
ConversionFinding Converts(const VARIANT& str, Convert convert) {
  // The argument is only read, so the borrowed value stands for the method's
  // own copy.
  ConversionFinding finding;
  ErrorTrap trap;
  const bool made = trap.Step([&] { finding.value = convert(str); });
  // A host status may carry the error number 0 (0x800A0000), so the failure
  // itself counts as well as the number.
  finding.converted = made && trap.Number() == ErrorNumber::kNone;
  finding.error = trap.Number();
  if (!finding.converted) finding.value.Clear();
  return finding;
}

}  // namespace

ConversionFinding BoolConversion(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return Variant::Bool(CBool(v)); });
}

ConversionFinding CurrencyConversion(const VARIANT& str) {
  return Converts(str, [](const VARIANT& v) { return Variant::Cy(CCur(v)); });
}

Variant chkbool(const VARIANT& str) { return Variant::Bool(BoolConversion(str).converted); }

Variant chkmoney(const VARIANT& str) { return Variant::Bool(CurrencyConversion(str).converted); }

}  // namespace vexlo::checks
