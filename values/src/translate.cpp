#include "vexlo/values/translate.h"

#include <new>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo {

Failure CurrentFailure() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    // A host status that carries an error number but no words of its own
    // gets the number's fixed description.
    std::u16string_view description = e.Description();
    if (description.empty()) description = DescriptionOf(e.Number());
    return {e.Hresult(), description};
  } catch (const std::bad_alloc&) {
    return {HresultOf(ErrorNumber::kOutOfMemory), DescriptionOf(ErrorNumber::kOutOfMemory)};
  } catch (...) {
    return {E_UNEXPECTED, {}};
  }
}

HRESULT FailWith(std::u16string_view source, const IID& iid, EXCEPINFO* info) noexcept {
  const Failure failure = CurrentFailure();
  if (info == nullptr) {
    // A caller with no record reads the thread's error object. One with a
    // record reads that and never takes the object, which would stay on the
    // thread and describe a later failure that sets none of its own.
    platform::SetThreadErrorInfo(iid, source, failure.description);
    return failure.status;
  }
  *info = EXCEPINFO{};
  // An allocation that fails leaves its field null: the status still says
  // what went wrong.
  info->bstrSource = platform::Bstr::Alloc(source).Detach();
  if (!failure.description.empty()) info->bstrDescription = platform::Bstr::Alloc(failure.description).Detach();
  info->scode = failure.status;
  return DISP_E_EXCEPTION;
}

}  // namespace vexlo
