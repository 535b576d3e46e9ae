// What the command asks of the system it runs on. Each platform has its own
// source file (src/posix/system_posix.cpp, src/windows/system_windows.cpp),
// chosen by the build.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/platform/com.h"

namespace vexlo::cli {

// The program's own file; empty when the system cannot tell. Errors: none.
std::filesystem::path ExecutablePath();

// The arguments after the program's name, as UTF-16 (POSIX: argv read as
// UTF-8; Windows: the wide command line). Errors: none.
std::vector<std::u16string> CommandLine(int argc, char** argv);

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
