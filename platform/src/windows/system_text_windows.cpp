// FormatMessage and CommandLineToArgvW, with the memory they allocate owned.
#include "vexlo/platform/windows_system.h"
// shellapi.h builds on the declarations of windows.h.
#include <shellapi.h>

#include "vexlo/platform/windows_handles.h"

namespace vexlo::platform {

std::u16string SystemMessage(DWORD status) {
  UniqueLocal text;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, status, 0, reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
  std::u16string out;
  if (n != 0 && text) out.assign(static_cast<const char16_t*>(text.get()), n);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  return out;
}

std::string SystemMessageUtf8(DWORD status) {
  const std::u16string text = SystemMessage(status);
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<std::u16string> CommandLineArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  UniqueLocal owner(argv);
  std::vector<std::u16string> args;
  for (int i = 1; argv != nullptr && i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return args;
}

}  // namespace vexlo::platform
