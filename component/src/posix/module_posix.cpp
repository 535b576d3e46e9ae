#include <dlfcn.h>

#include <system_error>

#include "system.h"
#include "vexlo/values/error.h"

namespace vexlo::component {

std::filesystem::path ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    throw Error::OfStatus(SELFREG_E_CLASS, u"the module's own file cannot be found");
  }
  // The name the module was loaded by may be relative to a folder the
  // process has left since.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) path = std::filesystem::absolute(info.dli_fname);
  return path;
}

// The shared library carries no type library.
UINT TypeInfoCount() noexcept { return 0; }

HRESULT LoadTypeInfo(ITypeInfo** out) noexcept {
  *out = nullptr;
  return E_NOTIMPL;
}

}  // namespace vexlo::component
