/*
 * Formats UTC times as ISO 8601 stamps with milliseconds and as HTTP dates. The overloads without
 * arguments use the current time. Both formats rest on Split, which breaks a time into calendar
 * and clock fields with std::chrono, so neither the C library's shared time buffer nor the local
 * time zone plays a part.
 */
#include "vexlo/platform/utc.h"

#include <cstdio>

namespace vexlo::platform {
namespace {

struct Parts {
  int year;
  unsigned month, day, weekday, hour, minute, second, millisecond;
};

// The calendar of the proleptic Gregorian clock, the same on every system.
// Milliseconds since 1970 hold any year, where the system clock's own ticks
// may not reach far from it.
Parts Split(std::chrono::sys_time<std::chrono::milliseconds> ms) {
  using namespace std::chrono;
  // floor rounds down before 1970 as well, so the time of day is never negative: -1 ms falls on
  // 1969-12-31 at 23:59:59.999.
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss<milliseconds> time{ms - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          weekday{day}.c_encoding(),
          static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count()),
          static_cast<unsigned>(time.subseconds().count())};
}

}  // namespace

std::string UtcStamp() { return UtcStamp(std::chrono::system_clock::now()); }

std::string UtcStamp(std::chrono::system_clock::time_point at) {
  Parts p = Split(std::chrono::time_point_cast<std::chrono::milliseconds>(at));
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.millisecond);
  return text;
}

std::string HttpDate() { return HttpDate(std::chrono::system_clock::now()); }

std::string HttpDate(std::chrono::system_clock::time_point at) {
  // The cast yields sys_seconds, which selects the overload below that does the work.
  return HttpDate(std::chrono::time_point_cast<std::chrono::seconds>(at));
}

std::string HttpDate(std::chrono::sys_seconds at) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Parts p = Split(at);
  char text[40];
  // Month 1 becomes index (1 + 11) % 12 = 0, Jan; weekday 0 is Sunday.
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02u:%02u:%02u GMT", kDays[p.weekday % 7], p.day,
                kMonths[(p.month + 11) % 12], p.year, p.hour, p.minute, p.second);
  return text;
}

}  // namespace vexlo::platform
