// Activation through COM itself (CLSIDFromProgID, CoCreateInstance) and
// registration by the module's own entry points.
#include <string>

#include "vexlo/activation/activate.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/values/translate.h"

namespace vexlo::activation {

namespace {

// Calls one of a module file's registration entry points.
HRESULT CallModule(const std::filesystem::path& module, const char* entry) {
  if (module.empty()) return E_INVALIDARG;
  // LOAD_WITH_ALTERED_SEARCH_PATH needs an absolute path; with one, the module's own dependencies
  // are looked up in its folder first.
  std::u16string path = std::filesystem::absolute(module).u16string();
  platform::UniqueModule library(LoadLibraryExW(platform::AsOle(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  // Read at once, since another system call could overwrite the thread's last error.
  if (!library) return HRESULT_FROM_WIN32(GetLastError());
  using EntryFn = HRESULT(STDAPICALLTYPE*)();
  auto call = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(library.get(), entry)));
  // The entry point runs to its end while library is still in scope, so its code stays mapped
  // during the call.
  return call != nullptr ? call() : kErrorInDll;
}

}  // namespace

std::filesystem::path DefaultStore() { return {}; }

HRESULT RegisterModuleFile(const std::filesystem::path& module, const std::filesystem::path&) noexcept try {
  return CallModule(module, "DllRegisterServer");
} catch (...) {
  return CurrentFailure().status;
}

HRESULT UnregisterModuleFile(const std::filesystem::path& module, const std::filesystem::path&) noexcept try {
  return CallModule(module, "DllUnregisterServer");
} catch (...) {
  return CurrentFailure().status;
}

HRESULT CreateByProgId(std::u16string_view progId, IDispatch** out) noexcept try {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // CLSIDFromProgID needs a terminating zero, which a string view does not promise, hence the
  // copy.
  std::u16string id(progId);
  CLSID clsid;
  if (HRESULT hr = CLSIDFromProgID(platform::AsOle(id.c_str()), &clsid); FAILED(hr)) return hr;
  // Only in-process servers are considered; a class registered solely as a separate executable
  // fails here.
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(out));
} catch (...) {
  return CurrentFailure().status;
}

// The system registry is the only store on Windows, so the path is ignored and both overloads
// behave the same.
HRESULT CreateByProgId(std::u16string_view progId, const std::filesystem::path&, IDispatch** out) noexcept {
  return CreateByProgId(progId, out);
}

}  // namespace vexlo::activation
