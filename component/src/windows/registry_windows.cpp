// The server's registration in the system registry (HKEY_CLASSES_ROOT).
#include <string>

#include "system.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/module.h"
#include "vexlo/component/translate.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/registration/registration.h"
#include "vexlo/values/error.h"

namespace vexlo::component {

namespace {

using registration::ClassKeys;
using registration::ClassRegistration;
using registration::RegistryValue;

// Access denied, for example, is 5 and becomes 0x80070005.
HRESULT FromStatus(LSTATUS status) noexcept { return HRESULT_FROM_WIN32(static_cast<unsigned long>(status)); }

HRESULT SetValue(const std::u16string& key, std::u16string_view name, const std::u16string& data) {
  platform::UniqueRegistryKey k;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, k.put(), nullptr);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  std::u16string valueName(name);
  const auto* bytes = reinterpret_cast<const BYTE*>(data.c_str());
  status = RegSetValueExW(k.get(), name.empty() ? nullptr : platform::AsOle(valueName.c_str()), 0, REG_SZ, bytes,
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  return status == ERROR_SUCCESS ? S_OK : FromStatus(status);
}

bool KeyExists(const std::u16string& key) noexcept {
  platform::UniqueRegistryKey k;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

// Whether the class is registered for the other width too, with a module
// file that exists: that registration still needs the keys both widths
// share (the programmatic identifier, the type library, the interface).
// False on a system with one width only. Throws std::bad_alloc.
bool OtherWidthRegistered() {
  REGSAM otherView = KEY_WOW64_32KEY;
  if constexpr (sizeof(void*) == 4) {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;
    otherView = KEY_WOW64_64KEY;
  }
  const std::u16string key = std::u16string(u"CLSID\\").append(kClsidFunctionText) + u"\\InprocServer32";
  platform::UniqueRegistryKey k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()), 0, KEY_QUERY_VALUE | otherView, k.put()) !=
      ERROR_SUCCESS)
    return false;
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    DWORD bytes = static_cast<DWORD>(path.size() * sizeof(char16_t));
    LSTATUS status = RegGetValueW(k.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
    if (status == ERROR_MORE_DATA) {
      path.resize(bytes / sizeof(char16_t) + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return false;
    path.resize(bytes / sizeof(char16_t));
    break;
  }
  while (!path.empty() && path.back() == u'\0') path.pop_back();
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(platform::AsOle(path.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Stops at the first failure and returns it; values written before it stay in the registry.
HRESULT RegisterServer() noexcept try {
  const std::u16string module = ModulePath().u16string();
  for (const RegistryValue& v : ClassRegistration()) {
    if (HRESULT hr = SetValue(v.key, v.name, v.isModulePath ? module : v.data); FAILED(hr)) return hr;
  }
  // Registering the library from the module's own resource also registers
  // _function as a dual interface.
  platform::ComPtr<ITypeLib> library;
  if (HRESULT hr = LoadTypeLibEx(platform::AsOle(module.c_str()), REGKIND_REGISTER, library.Put()); FAILED(hr))
    return hr;
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

HRESULT UnregisterServer() noexcept try {
  // While the other width's registration stands, only this width's own
  // entries go: its class and its file of the type library. The
  // programmatic identifier is one key for both widths, and unregistering
  // the library would take the interface's keys from both views.
  const bool keepShared = OtherWidthRegistered();
  // The library first, while its registration is whole; a library that is
  // not registered is no failure.
  const std::u16string libKey = std::u16string(u"TypeLib\\").append(kLibidText) + u"\\1.0";
  constexpr bool win64 = sizeof(void*) == 8;
  if (keepShared) {
    const std::u16string ownFile = libKey + (win64 ? u"\\0\\win64" : u"\\0\\win32");
    LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, platform::AsOle(ownFile.c_str()));
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromStatus(status);
    // The locale's key goes once neither width has a file below it (it
    // stays, and the call fails, while the other's is there).
    const std::u16string locale = libKey + u"\\0";
    RegDeleteKeyW(HKEY_CLASSES_ROOT, platform::AsOle(locale.c_str()));
  } else if (KeyExists(libKey)) {
    constexpr SYSKIND kind = win64 ? SYS_WIN64 : SYS_WIN32;
    if (HRESULT hr = UnRegisterTypeLib(LIBID_vexlo, kLibMajor, kLibMinor, 0, kind); FAILED(hr)) return hr;
  }
  for (const std::u16string& key : ClassKeys()) {
    if (keepShared && key == kProgId) continue;
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()));
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromStatus(status);
  }
  return S_OK;
} catch (...) {
  return FailWith(IID_NULL, nullptr);
}

}  // namespace vexlo::component
