#include "log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace vexlo::server {

void Log(std::string_view line) {
  static std::mutex mutex;
  SYSTEMTIME t;
  GetSystemTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ ", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  std::string text = stamp;
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(mutex);
  // Bytes, not the console's code page: the log is UTF-8 wherever it goes.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexlo::server
