// shellapi.h builds on the declarations of windows.h, which system.h brings.
#include <algorithm>
#include <string>

#include "vexlo/component/guids.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"
// clang-format off
#include "system.h"
#include <shellapi.h>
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

// The narrow arguments are ignored: the ANSI code page cannot hold every character, so the wide
// command line is split instead.
std::vector<std::u16string> CommandLine(int, char**) {
  std::vector<std::u16string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  // Starts at 1 to leave out the program name. Each argument is copied, because LocalFree releases
  // the array and its strings as one block.
  for (int i = 1; i < count; ++i) args.emplace_back(platform::AsU16(argv[i]));
  LocalFree(argv);
  return args;
}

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

// The system's text for an error code, without the line break it ends with.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own text in text, hence the cast and the
  // LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are given for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    AppendUtf8(out, std::u16string_view(platform::AsU16(text), n));
    LocalFree(text);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  // A code without a system text still gives something to show: 5 would read "error 5".
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace

std::filesystem::path RegisteredModule(const std::filesystem::path&) {
  const std::u16string key = u"CLSID\\" + std::u16string(component::kClsidFunctionText) + u"\\InprocServer32";
  std::u16string buffer(32768, u'\0');
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  if (RegGetValueW(HKEY_CLASSES_ROOT, platform::AsOle(key.c_str()), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &bytes) != ERROR_SUCCESS)
    return {};
  // The byte count includes the terminating null: a path of 5 characters gives 12 bytes, so 6
  // units, and the loop below drops the last.
  buffer.resize(bytes / sizeof(char16_t));
  while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
  return std::filesystem::path(buffer);
}

Result<void> CheckModule(const std::filesystem::path& module) {
  // LOAD_WITH_ALTERED_SEARCH_PATH needs an absolute path; it makes the loader look for the
  // module's own dependencies beside it.
  std::u16string path = std::filesystem::absolute(module).u16string();
  HMODULE library = LoadLibraryExW(platform::AsOle(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) return Fail("it does not load: " + SystemMessage(GetLastError()));
  std::string missing;
  for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    // Gathers every absent entry point, so one message names them all, separated by commas. The
    // addresses are only compared with null, never called.
    if (GetProcAddress(library, entry) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(entry);
  }
  FreeLibrary(library);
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
