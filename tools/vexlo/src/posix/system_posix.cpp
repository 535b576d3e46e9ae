#include <system_error>

#include "system.h"
#include "vexlo/values/utf8.h"

namespace vexlo::cli {

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

std::vector<std::u16string> CommandLine(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
  return args;
}

ComScope::ComScope() noexcept : hr_(S_OK) {}
ComScope::~ComScope() = default;

ConsoleScope::ConsoleScope() noexcept = default;
ConsoleScope::~ConsoleScope() = default;

}  // namespace vexlo::cli
