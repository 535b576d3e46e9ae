// vexlo-serve: the page host's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "vexlo/platform/windows_system.h"
#include "vexlo/server/http/arguments.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/windows/serve.h"
#include "vexlo/values/utf8.h"

int main() {
  // The wide command line: paths may hold any character.
  std::vector<std::string> args;
  for (const std::u16string& a : vexlo::platform::CommandLineArguments()) args.push_back(vexlo::ToUtf8(a));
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
