// shellapi.h builds on the declarations of windows.h, which system.h brings.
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
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::u16string> CommandLine(int, char**) {
  std::vector<std::u16string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) args.emplace_back(platform::AsU16(argv[i]));
  LocalFree(argv);
  return args;
}

ComScope::ComScope() noexcept : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
ComScope::~ComScope() {
  if (SUCCEEDED(hr_)) CoUninitialize();
}

ConsoleScope::ConsoleScope() noexcept : previous_(GetConsoleOutputCP()) {
  if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
}
ConsoleScope::~ConsoleScope() {
  if (previous_ != 0) SetConsoleOutputCP(previous_);
}

}  // namespace vexlo::cli
