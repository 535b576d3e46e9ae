#include "log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "vexlo/platform/utc.h"

namespace vexlo::server {

namespace {
std::mutex mutex;
std::ofstream logFile;  // open when --log names a file
}  // namespace

Result<void> OpenLogFile(const std::filesystem::path& file) {
  std::lock_guard lock(mutex);
  logFile.close();
  errno = 0;
  logFile.open(file, std::ios::binary | std::ios::app);
  if (!logFile.is_open()) {
    std::string reason = errno != 0 ? std::strerror(errno) : "it cannot be opened for appending";
    return Fail(reason);
  }
  return Ok();
}

void Log(std::string_view line) {
  std::string text = platform::UtcStamp();
  text.push_back(' ');
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(mutex);
  // Bytes, not the console's code page: the log is UTF-8 wherever it goes.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (logFile.is_open()) {
    logFile.write(text.data(), static_cast<std::streamsize>(text.size()));
    logFile.flush();
  }
}

}  // namespace vexlo::server
