#include "log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "vexlo/platform/utc.h"

namespace vexlo::server {

void Log(std::string_view line) {
  static std::mutex mutex;
  std::string text = platform::UtcStamp();
  text.push_back(' ');
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(mutex);
  // Bytes, not the console's code page: the log is UTF-8 wherever it goes.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexlo::server
