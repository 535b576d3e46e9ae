// Activation through the registration store: the module the store names
// for the class is loaded (dlopen) and its DllGetClassObject asked for the
// factory.
#include <dlfcn.h>

#include <new>
#include <optional>
#include <string>

#include "vexlo/activation/activate.h"
#include "vexlo/component/guids.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/posix_handles.h"
#include "vexlo/registration/store.h"
#include "vexlo/values/error.h"
#include "vexlo/values/translate.h"
#include "vexlo/values/utf8.h"

namespace vexlo::activation {

namespace {

constexpr HRESULT kCannotReadStore = static_cast<HRESULT>(0x80040150u);  // REGDB_E_READREGDB

// canonical resolves symbolic links and dots but fails for a path that does not exist, so a module
// that is not there yet still gets an absolute path: "./m.so" registered from /opt/app becomes
// "/opt/app/./m.so". A relative path in the store would depend on the working directory of
// whichever process creates the object later.
std::filesystem::path Absolute(const std::filesystem::path& module) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(module, ec);
  return ec ? std::filesystem::absolute(module) : path;
}

}  // namespace

std::filesystem::path DefaultStore() { return registration::DefaultStoreFile(); }

HRESULT RegisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store) noexcept try {
  if (module.empty()) return E_INVALIDARG;
  registration::RegisterInStore(Absolute(module), registration::StoreFileOr(store));
  return S_OK;
} catch (...) {
  return CurrentFailure().status;
}

// The module path is only checked for being empty; what gets removed depends on the store alone.
HRESULT UnregisterModuleFile(const std::filesystem::path& module, const std::filesystem::path& store) noexcept try {
  if (module.empty()) return E_INVALIDARG;
  registration::UnregisterFromStore(registration::StoreFileOr(store));
  return S_OK;
} catch (...) {
  return CurrentFailure().status;
}

HRESULT CreateByProgId(std::u16string_view progId, IDispatch** out) noexcept { return CreateByProgId(progId, {}, out); }

HRESULT CreateByProgId(std::u16string_view progId, const std::filesystem::path& store, IDispatch** out) noexcept try {
  // Cleared before any lookup, so every later failure leaves the caller a null pointer.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::filesystem::path file = store.empty() ? DefaultStore() : store;
  // Without a home folder there is no store, which is reported like an unregistered name.
  if (file.empty()) return CO_E_CLASSSTRING;
  registration::RegistrationStore registry(file);
  registry.Load(kCannotReadStore);
  std::optional<std::string> clsidText = registry.Get(ToUtf8(progId) + "\\CLSID", {});
  if (!clsidText) return CO_E_CLASSSTRING;
  // GUID text is ASCII, so widening byte by byte is enough.
  std::u16string wide(clsidText->begin(), clsidText->end());
  component::ParsedGuid clsid = component::ParseGuid(wide);
  if (!clsid.ok) return CO_E_CLASSSTRING;
  // The key reuses the stored text, not the parsed GUID, so both entries must spell the identifier
  // alike.
  std::optional<std::string> module = registry.Get("CLSID\\" + *clsidText + "\\InprocServer32", {});
  if (!module || module->empty()) return REGDB_E_CLASSNOTREG;

  // Like an in-process server under COM, the module stays loaded for the
  // rest of the process.
  platform::UniqueModule library(::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL));
  // RTLD_NOW binds every symbol at load, so an unresolved dependency also ends here rather than at
  // a later call.
  if (!library) return kDllNotFound;
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(library.get(), "DllGetClassObject"));
  if (get == nullptr) return kErrorInDll;
  // Given up before the factory is asked for, so the module stays loaded even when that request
  // fails.
  static_cast<void>(library.release());
  platform::ComPtr<IClassFactory> factory;
  if (HRESULT hr = get(clsid.guid, IID_IClassFactory, factory.PutVoid()); FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(out));
} catch (const std::bad_alloc&) {
  // Caught apart from the rest, or running out of memory would be reported as an unreadable store.
  return E_OUTOFMEMORY;
} catch (...) {
  // Only reading the store raises anything else.
  return kCannotReadStore;
}

}  // namespace vexlo::activation
