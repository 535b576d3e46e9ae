/*
 * Finds the path of the module that contains this code and loads the type information of _function
 * from the type library stored in that file. LoadTypeInfo asks ModulePath for the path on each
 * call and turns an exception into an HRESULT, so that nothing is thrown out of it.
 */
#include <string>

#include "vexlo/platform/com.h"
// After the system headers it depends on.
#include <olectl.h>

#include "system.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/translate.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo::component {

std::filesystem::path ModulePath() {
  HMODULE module = nullptr;
  // The function's own address picks the module, so a DLL gets its own file and not the
  // executable's. The reference count is untouched, so no FreeLibrary is owed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    throw Error::OfStatus(SELFREG_E_CLASS, u"the module's own file cannot be found");
  }
  // Long paths: grow the buffer until the name fits.
  std::u16string name(MAX_PATH, u'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(name.size());
    DWORD got = GetModuleFileNameW(module, platform::AsOle(name.data()), size);
    if (got == 0) throw Error::OfStatus(SELFREG_E_CLASS, u"the module's own file cannot be found");
    // A truncated name returns the full buffer size, so only a smaller count means it fitted: 260
    // from a buffer of 260 grows it to 520.
    if (got < size) {
      name.resize(got);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

UINT TypeInfoCount() noexcept { return 1; }

HRESULT LoadTypeInfo(ITypeInfo** out) noexcept try {
  *out = nullptr;
  std::u16string path = ModulePath().u16string();
  platform::ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the library without writing to the registry.
  if (HRESULT hr = LoadTypeLibEx(platform::AsOle(path.c_str()), REGKIND_NONE, library.Put()); FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(IID__function, out);
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

}  // namespace vexlo::component
