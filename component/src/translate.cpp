#include "vexlo/component/translate.h"

#include <new>
#include <string_view>

#include "vexlo/component/guids.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo::component {

namespace {

HRESULT Report(const IID& iid, EXCEPINFO* info, HRESULT hr, std::u16string_view description) noexcept {
  platform::SetThreadErrorInfo(iid, kErrorSource, description);
  if (info == nullptr) return hr;
  *info = EXCEPINFO{};
  // An allocation that fails leaves its field null: the status still says
  // what went wrong.
  info->bstrSource = platform::Bstr::Alloc(kErrorSource).Detach();
  if (!description.empty()) info->bstrDescription = platform::Bstr::Alloc(description).Detach();
  info->scode = hr;
  return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT FailWith(const IID& iid, EXCEPINFO* info) noexcept {
  try {
    throw;
  } catch (const Error& e) {
    // A host status that carries an error number but no words of its own
    // gets the number's fixed description.
    std::u16string_view description = e.Description();
    if (description.empty()) description = DescriptionOf(e.Number());
    return Report(iid, info, e.Hresult(), description);
  } catch (const std::bad_alloc&) {
    return Report(iid, info, HresultOf(ErrorNumber::kOutOfMemory), DescriptionOf(ErrorNumber::kOutOfMemory));
  } catch (...) {
    return Report(iid, info, E_UNEXPECTED, {});
  }
}

}  // namespace vexlo::component
