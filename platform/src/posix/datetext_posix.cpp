#include <cmath>
#include <cstdint>

#include "vexlo/platform/datetext.h"

namespace vexlo::platform {

namespace {

// The first and last days that have a text: 100-01-01 and 9999-12-31.
constexpr std::int64_t kFirstDay = -657434;
constexpr std::int64_t kLastDay = 2958465;
constexpr std::int64_t kSecondsPerDay = 86400;

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The calendar date of a day count from 1899-12-30 (proleptic Gregorian).
Civil CivilOf(std::int64_t days) noexcept {
  // Days from 0000-03-01, in eras of 400 years.
  const std::int64_t z = days + 693959 - 60;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

char16_t* Put(char16_t* out, std::int64_t value, int minDigits) noexcept {
  char16_t digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < minDigits) digits[n++] = u'0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

std::size_t DateText(double date, char16_t* out) noexcept {
  if (!std::isfinite(date)) return 0;
  double whole = std::trunc(date);
  if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay)) return 0;
  auto days = static_cast<std::int64_t>(whole);
  auto seconds =
      static_cast<std::int64_t>(std::floor(std::fabs(date - whole) * static_cast<double>(kSecondsPerDay) + 0.5));
  if (seconds >= kSecondsPerDay) {  // rounds up to the next midnight
    seconds = 0;
    ++days;
    if (days > kLastDay) return 0;
  }
  char16_t* p = out;
  if (days != 0) {
    const Civil c = CivilOf(days);
    p = Put(p, c.year, 1);
    *p++ = u'/';
    p = Put(p, c.month, 1);
    *p++ = u'/';
    p = Put(p, c.day, 1);
    if (seconds == 0) return static_cast<std::size_t>(p - out);
    *p++ = u' ';
  }
  p = Put(p, seconds / 3600, 1);
  *p++ = u':';
  p = Put(p, seconds / 60 % 60, 2);
  *p++ = u':';
  p = Put(p, seconds % 60, 2);
  return static_cast<std::size_t>(p - out);
}

}  // namespace vexlo::platform
