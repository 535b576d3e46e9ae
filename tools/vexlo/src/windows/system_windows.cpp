// msi.h builds on the declarations of windows.h, which system.h brings.
#include <algorithm>
#include <string>

#include "vexlo/component/guids.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/platform/windows_system.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"
// clang-format off
#include "vexlo/cli/system.h"
#include <msi.h>
// clang-format on

namespace vexlo::cli {

std::filesystem::path ExecutablePath() {
  std::u16string buffer(260, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, platform::AsOle(buffer.data()), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves it
    // whole; otherwise the buffer grows from 260 to 520, 1040 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::u16string> CommandLine(int, char**) { return platform::CommandLineArguments(); }

std::filesystem::path ModuleOfObject(IDispatch* object) {
  if (object == nullptr) return {};
  HMODULE module = nullptr;
  // A COM object begins with the pointer to its method table, which normally lies in the module
  // that implements it, so that address leads to the module.
  void* table = *reinterpret_cast<void**>(object);
  // With these flags the second argument is an address, not a name, and no reference is taken, so
  // no FreeLibrary is due.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(table), &module))
    return {};
  std::u16string buffer(32768, u'\0');
  DWORD n = GetModuleFileNameW(module, platform::AsOle(buffer.data()), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

namespace {

// The system's text for an error code; its number when it has none.
std::string SystemMessage(DWORD code) {
  std::string out = platform::SystemMessageUtf8(code);
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

namespace {

constexpr bool kWin64 = sizeof(void*) == 8;
constexpr std::string_view kWidth = kWin64 ? "64-bit" : "32-bit";
constexpr std::string_view kOtherWidth = kWin64 ? "32-bit" : "64-bit";

// A text value below root (0 for the key's default value), in the view
// given (0: this program's own); empty when there is none.
std::u16string RegistryText(HKEY root, const std::u16string& key, const wchar_t* name, REGSAM view = 0) {
  std::u16string buffer(32768, u'\0');
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  if (RegGetValueW(root, platform::AsOle(key.c_str()), name,
                   RRF_RT_REG_SZ | (view == KEY_WOW64_32KEY   ? RRF_SUBKEY_WOW6432KEY
                                    : view == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY
                                                              : 0),
                   nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
    return {};
  buffer.resize(bytes / sizeof(char16_t));
  while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  return buffer;
}

std::u16string ClassModuleKey() {
  return u"CLSID\\" + std::u16string(component::kClsidFunctionText) + u"\\InprocServer32";
}

// The registry view of the other width; 0 on a system with one width only.
REGSAM OtherView() noexcept {
  if constexpr (kWin64) return KEY_WOW64_32KEY;
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
}

bool KeyThere(const std::u16string& key) {
  platform::UniqueRegistryKey k;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()), 0, KEY_READ, k.put()) == ERROR_SUCCESS;
}

// A property of an installed product; empty when it has none.
std::u16string ProductText(const wchar_t* product, const wchar_t* property) {
  std::u16string buffer(32768, u'\0');
  DWORD n = static_cast<DWORD>(buffer.size());
  if (MsiGetProductInfoW(product, property, reinterpret_cast<wchar_t*>(buffer.data()), &n) != ERROR_SUCCESS) return {};
  buffer.resize(n);
  return buffer;
}

// The installed package of this width whose folder holds module: its
// name and the package file to repair it with (the file as the installer
// recorded its source; the package's own name when the source is unknown).
// Empty when no package installed it.
struct InstalledPackage {
  std::string name, file;
};
InstalledPackage PackageOf(const std::filesystem::path& module) {
  const std::u16string uninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  platform::UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::AsOle(uninstall.c_str()), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return {};
  const std::u16string suffix = kWin64 ? u" (win64)" : u" (win32)";
  std::u16string folder = module.parent_path().u16string();
  auto same = [](std::u16string a, std::u16string b) {
    while (!a.empty() && a.back() == u'\\') a.pop_back();
    while (!b.empty() && b.back() == u'\\') b.pop_back();
    return CompareStringOrdinal(platform::AsOle(a.c_str()), -1, platform::AsOle(b.c_str()), -1, TRUE) == CSTR_EQUAL;
  };
  InstalledPackage found;
  wchar_t product[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key.get(), i, product, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::u16string sub = uninstall + u"\\" + platform::AsU16(product);
    std::u16string name = RegistryText(HKEY_LOCAL_MACHINE, sub, L"DisplayName");
    if (!name.starts_with(u"vexlo ") || !name.ends_with(suffix)) continue;
    if (!same(RegistryText(HKEY_LOCAL_MACHINE, sub, L"InstallLocation"), folder)) continue;
    found.name = ToUtf8(name);
    // The package as the installer recorded it: its folder and file name.
    std::u16string file = ProductText(product, L"PackageName");
    if (!file.empty()) file = ProductText(product, L"InstallSource") + file;
    if (file.empty())
      file = u"vexlo-" + RegistryText(HKEY_LOCAL_MACHINE, sub, L"DisplayVersion") +
             (kWin64 ? u"-win64.msi" : u"-win32.msi");
    found.file = ShellWord(file);
    break;
  }
  return found;
}

}  // namespace

std::filesystem::path RegisteredModule(const std::filesystem::path&) {
  return std::filesystem::path(RegistryText(HKEY_CLASSES_ROOT, ClassModuleKey(), nullptr));
}

RegistrationFault RegistrationAdvice(HRESULT hr, const std::filesystem::path& store) {
  if (!store.empty()) return {};
  const std::u16string own = RegistryText(HKEY_CLASSES_ROOT, ClassModuleKey(), nullptr);
  REGSAM otherView = OtherView();
  const std::u16string other =
      otherView == 0 ? std::u16string() : RegistryText(HKEY_CLASSES_ROOT, ClassModuleKey(), nullptr, otherView);
  if (hr == CO_E_CLASSSTRING && !own.empty()) {
    const std::string progId = ToUtf8(component::kProgId);
    const std::string missing =
        "HKEY_CLASSES_ROOT\\" + progId + (KeyThere(std::u16string(component::kProgId)) ? "\\CLSID" : "");
    std::string text = ": the key " + missing + " is missing, though the class is registered with " + ToUtf8(own);
    InstalledPackage package = PackageOf(std::filesystem::path(own));
    if (!package.name.empty()) {
      return {{},
              text + ", which the package " + package.name + " installed; repair the package: msiexec /i " +
                  package.file + " REINSTALL=ALL REINSTALLMODE=vomus"};
    }
    return {{}, text + "; register the module again: regsvr32 " + ShellWord(own)};
  }
  if ((hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG || hr == REGDB_E_KEYMISSING) && own.empty() &&
      !other.empty()) {
    const std::string width(kWidth), otherWidth(kOtherWidth);
    return {"vexlo.function is registered for the other width only",
            ": its class is registered for " + otherWidth + " programs (" + ToUtf8(other) +
                "), and this vexlo.exe is " + width + ", as are the pages it stands for; install the " + width +
                " package (or register the " + width + " vexlo.dll), or use the " + otherWidth + " vexlo.exe for " +
                otherWidth + " pages"};
  }
  if (hr == CO_E_CLASSSTRING) return {{}, "; register the module first: regsvr32 vexlo.dll"};
  return {};
}

Result<void> CheckModule(const std::filesystem::path& module) {
  std::u16string path = std::filesystem::absolute(module).u16string();
  platform::UniqueModule library(LoadLibraryExW(platform::AsOle(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!library) {
    // Some of the loader's texts name the file as %1 ("%1 is not a valid
    // Win32 application").
    std::string reason = SystemMessage(GetLastError());
    const std::string file = ToUtf8(path);
    for (std::size_t at = reason.find("%1"); at != std::string::npos; at = reason.find("%1", at + file.size()))
      reason.replace(at, 2, file);
    return Fail("it does not load: " + reason);
  }
  std::string missing;
  for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    if (GetProcAddress(library.get(), entry) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(entry);
  }
  library.reset();
  if (!missing.empty()) return Fail("it is no in-process server: it lacks " + missing);
  return Ok();
}

Result<void> UseCodePage(unsigned) {
  return Fail(
      "on Windows the ANSI code page is the system's (\"Language for non-Unicode programs\"); --codepage is for "
      "the Linux build");
}

std::string_view SystemHelp() noexcept {
  return R"help(vexlo.function is created through the system registry, as a page's
Server.CreateObject does, in the width of this program (vexlo.exe of the
64-bit package for the 64-bit registration, of the 32-bit one for the 32-bit
registration): install the package, or register vexlo.dll with regsvr32
first. The ANSI code page is the system's ("Language for non-Unicode
programs"); the counting methods need 936.
)help";
}

ComScope::ComScope() noexcept : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
ComScope::~ComScope() {
  // A thread already initialised in this mode gives S_FALSE, a success that must be balanced too;
  // a failed call must not be.
  if (SUCCEEDED(hr_)) CoUninitialize();
}

ConsoleScope::ConsoleScope() noexcept : previous_(GetConsoleOutputCP()) {
  // A previous code page of 0 means none could be read, so nothing is changed here or restored
  // later.
  if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
}
ConsoleScope::~ConsoleScope() {
  if (previous_ != 0) SetConsoleOutputCP(previous_);
}

std::string ShellWord(std::u16string_view word) {
  auto plain = [](char16_t c) {
    return IsAsciiLetterOrDigit(c) || std::u16string_view(u"_-.,/:=@+").find(c) != std::u16string_view::npos;
  };
  // An empty word must be quoted, or it would vanish from the command line.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return ToUtf8(word);
  // Backslashes count only before a quotation mark: there they are doubled,
  // and the mark itself takes one more.
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : word) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      // For a\"b one backslash is pending at the mark, so two more are added: the result is
      // "a\\\"b".
      if (c == u'"') quoted.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, u'\\');
  return ToUtf8(quoted + u"\"");
}

}  // namespace vexlo::cli
