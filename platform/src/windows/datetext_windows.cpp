/*
 * Converts dates and text with the Automation functions VarBstrFromDate and VarDateFromStr under
 * the user's default locale, so the format follows that user's settings.
 */
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/datetext.h"

namespace vexlo::platform {

std::size_t DateText(double date, char16_t* out) noexcept {
  Bstr text;
  // The conversion the page's script makes for CStr of a date.
  if (FAILED(VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, text.Put()))) return 0;
  std::u16string_view view = text.View();
  // The caller's buffer must hold kDateTextCapacity units; longer text counts as a failure, and no
  // terminator is added.
  if (view.empty() || view.size() > kDateTextCapacity) return 0;
  view.copy(out, view.size());
  return view.size();
}

bool DateOfText(std::u16string_view text, double* date) noexcept {
  Bstr copy = Bstr::Alloc(text);
  if (copy.Get() == nullptr) return false;
  DATE out = 0;
  if (FAILED(VarDateFromStr(copy.Get(), LOCALE_USER_DEFAULT, 0, &out))) return false;
  *date = out;
  return true;
}

}  // namespace vexlo::platform
