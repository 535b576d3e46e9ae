// The server's registration in the registration store (see
// vexlo/registration/store.h), where RegisterServer records the module that
// contains this code.
#include "system.h"
#include "vexlo/component/module.h"
#include "vexlo/component/translate.h"
#include "vexlo/registration/store.h"

namespace vexlo::component {

HRESULT RegisterServer() noexcept try {
  registration::RegisterInStore(ModulePath(), registration::StoreFileOr({}));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT UnregisterServer() noexcept try {
  registration::UnregisterFromStore(registration::StoreFileOr({}));
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

}  // namespace vexlo::component
