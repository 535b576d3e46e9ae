#include "log.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace vexlo::server {

void Log(std::string_view line) {
  static std::mutex mutex;
  using namespace std::chrono;
  auto now = floor<milliseconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day date(day);
  hh_mm_ss time(now - day);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  std::string text = stamp;
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(mutex);
  // Bytes, not the console's code page: the log is UTF-8 wherever it goes.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexlo::server
