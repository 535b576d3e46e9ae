// What the command asks of the system it runs on. Each platform has its own
// source file (src/posix/system_posix.cpp, src/windows/system_windows.cpp),
// chosen by the build.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/com.h"
#include "vexlo/values/result.h"

namespace vexlo::cli {

// The program's own file; empty when the system cannot tell. Errors: none.
std::filesystem::path ExecutablePath();

// The arguments after the program's name, as UTF-16 (POSIX: argv read as
// UTF-8; Windows: the wide command line). Errors: none.
std::vector<std::u16string> CommandLine(int argc, char** argv);

// The file of the module whose code implements object (the module that
// vexlo.function was loaded from); empty when the system cannot tell.
// Errors: none.
std::filesystem::path ModuleOfObject(IDispatch* object);

// The module file that the registration store (empty: the system
// registry) names as the server of vexlo.function; empty when it names none
// or cannot be read. Errors: none.
std::filesystem::path RegisteredModule(const std::filesystem::path& store);

// What the registration lacks when creating vexlo.function from the store
// (empty: the system registry) failed with hr, and how to mend it.
struct RegistrationFault {
  std::string what;  // the fault in place of the status's own words; empty: those words stand
  std::string fix;   // added after them, from ": " or "; "; empty: nothing to add
};
// On Windows: which key is missing when the class is registered without
// its programmatic identifier (with the package's repair when a package
// installed the module, else regsvr32 again), or that the class is
// registered for the other width only. Errors: none. Throws std::bad_alloc.
RegistrationFault RegistrationAdvice(HRESULT hr, const std::filesystem::path& store);

// Whether module can serve vexlo.function: it loads and has the four entry
// points of an in-process server. The module is unloaded again. Errors: why
// not: it does not load (with the loader's reason) or lacks an entry point.
// Throws std::bad_alloc.
Result<void> CheckModule(const std::filesystem::path& module);

// Makes codePage the ANSI code page of the component loaded afterwards.
// Errors: the reason when this system cannot (Windows: the code page is the
// system's setting).
Result<void> UseCodePage(unsigned codePage);

// word as this system's usual shell gives it back to the program, for a
// line to type: as it stands when the shell leaves every character alone;
// otherwise POSIX: in single quotes (a quote inside as '\''); Windows: in
// double quotes with \" for a quote inside, as the command prompt and
// CommandLineToArgvW read it. Throws std::bad_alloc.
std::string ShellWord(std::u16string_view word);

// What the help says about where vexlo.function comes from on this system.
// Errors: none.
std::string_view SystemHelp() noexcept;

// For the life of the object: COM initialized for this thread in the
// apartment model where the system has COM. Errors: none; a thread on which
// COM is already initialized is used as it is.
class ComScope {
 public:
  ComScope() noexcept;
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  [[maybe_unused]] HRESULT hr_;  // the Windows side's; POSIX has no COM to initialize
};

// For the life of the object: a console that shows UTF-8 output (the
// console's code page is given back afterwards). Errors: none.
class ConsoleScope {
 public:
  ConsoleScope() noexcept;
  ~ConsoleScope();
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  [[maybe_unused]] unsigned previous_ = 0;  // the Windows side's
};

}  // namespace vexlo::cli
