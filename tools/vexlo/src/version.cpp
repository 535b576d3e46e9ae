/*
 * Builds the version report, one newline-ended line per fact, asking for the code page at each
 * call.
 */
#include "version.h"

#include "build_settings.h"
#include "commit.h"
#include "vexlo/platform/codepage.h"

namespace vexlo::cli {

std::string VersionText() {
  std::string text = std::string("vexlo ") + build::kVersion + "\n";
  text += std::string("commit: ") + build::kCommit + "\n";
  text += "code page: " + std::to_string(platform::AnsiCodePage()) + "\n";
  return text;
}

}  // namespace vexlo::cli
