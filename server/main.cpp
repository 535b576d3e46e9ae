// vexlo-serve: the page host's command line.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

#include "vexlo/platform/windows_handles.h"
#include "vexlo/server/http/arguments.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/windows/serve.h"
#include "vexlo/values/utf8.h"

int main() {
  // The wide command line: paths may hold any character.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  vexlo::platform::UniqueLocal argvOwner(argv);
  std::vector<std::string> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) {
    std::wstring_view w(argv[i]);
    args.push_back(vexlo::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  argvOwner.reset();
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(vexlo::server::kUsage, stdout);
      return 0;
    }
  }
  auto parsed = vexlo::server::ParseArguments(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "vexlo-serve: %s\n%s", parsed.error().c_str(), vexlo::server::kUsage);
    return 2;
  }
  if (!parsed->logFile.empty()) {
    if (auto opened = vexlo::server::OpenLogFile(parsed->logFile); !opened.ok()) {
      std::fprintf(stderr, "vexlo-serve: --log: cannot open %s: %s\n",
                   vexlo::ToUtf8(parsed->logFile.u16string()).c_str(), opened.error().c_str());
      return 2;
    }
  }
  return vexlo::server::Serve(*parsed);
}
