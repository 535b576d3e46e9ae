#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "vexlo/cli/system.h"
#include "vexlo/component/guids.h"
#include "vexlo/platform/posix_handles.h"
#include "vexlo/registration/store.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

std::vector<std::u16string> CommandLine(int argc, char** argv) {
  std::vector<std::u16string> args;
  // Starts at 1 because argv[0] names the program and is no argument.
  for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
  return args;
}

std::filesystem::path ModuleOfObject(IDispatch* object) {
  if (object == nullptr) return {};
  // The object's first word is its table of functions, which lies in the
  // module that made it.
  Dl_info info{};
  void* table = *reinterpret_cast<void**>(object);
  if (dladdr(table, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  // If the path cannot be resolved, the loader's own spelling of it is still returned.
  return ec ? std::filesystem::path(info.dli_fname) : file;
}

std::filesystem::path RegisteredModule(const std::filesystem::path& store) {
  try {
    registration::RegistrationStore values(store.empty() ? registration::DefaultStoreFile() : store);
    values.Load(E_FAIL);
    std::optional<std::string> data =
        values.Get("CLSID\\" + ToUtf8(component::kClsidFunctionText) + "\\InprocServer32", "");
    if (!data) return {};
    return std::filesystem::path(std::u8string(data->begin(), data->end()));
  } catch (...) {
    // An exception from the load or the lookup gives the same empty path as a missing entry, so
    // callers cannot tell the two apart.
    return {};
  }
}

RegistrationFault RegistrationAdvice(HRESULT, const std::filesystem::path&) { return {}; }

Result<void> CheckModule(const std::filesystem::path& module) {
  platform::UniqueModule handle(dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* why = dlerror();
    return Fail(std::string("it does not load: ") + (why != nullptr ? why : "unknown reason"));
  }
  std::string missing;
  for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
    if (dlsym(handle.get(), entry) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(entry);
  }
  handle.reset();
  if (!missing.empty()) return Fail("it is no in-process server: it lacks " + missing);
  return Ok();
}

Result<void> UseCodePage(unsigned codePage) {
  // The platform layer takes the ANSI code page of a system without one
  // from VEXLO_CODEPAGE, in this program and in the module it loads.
  if (setenv("VEXLO_CODEPAGE", std::to_string(codePage).c_str(), 1) != 0) return Fail("cannot set VEXLO_CODEPAGE");
  return Ok();
}

// Leaves a word bare only when it is not empty and each character is in the plain set. Otherwise
// single quotes keep the shell from expanding anything: it's becomes 'it'\''s', and an empty word
// becomes '' so that it still counts as an argument.
std::string ShellWord(std::u16string_view word) {
  auto plain = [](char16_t c) {
    return IsAsciiLetterOrDigit(c) || std::u16string_view(u"_-.,/:=@%+").find(c) != std::u16string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return ToUtf8(word);
  std::u16string quoted = u"'";
  for (char16_t c : word) {
    if (c == u'\'') {
      quoted += u"'\\''";  // close, an escaped quote, open again
    } else {
      quoted += c;
    }
  }
  return ToUtf8(quoted + u"'");
}

std::string_view SystemHelp() noexcept {
  return R"help(vexlo.function is looked up in the registration store: the file named by
VEXLO_REGISTRY, else ~/.config/vexlo/registry. When it is not registered
there, the module beside the program (or in bin/../lib, or the one the build
made) is registered in a private store of this run, made under
$XDG_RUNTIME_DIR or the temporary folder and removed at the end; the store
named above is left as it is. The ANSI code page is 936 unless --codepage or
VEXLO_CODEPAGE names another.
)help";
}

ComScope::ComScope() noexcept : hr_(S_OK) {}
ComScope::~ComScope() = default;

ConsoleScope::ConsoleScope() noexcept = default;
ConsoleScope::~ConsoleScope() = default;

}  // namespace vexlo::cli
