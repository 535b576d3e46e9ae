/*
 * Turns dates counted in days from 1899-12-30 into text such as 1899/12/31 12:00:00, and such text
 * back into dates. DateText splits the number into whole days and rounded seconds, then CivilOf
 * supplies the calendar date and Put the digits. DateOfText first tries the whole text as a time,
 * then as a date with an optional time, and DaysOf undoes CivilOf. Both conversions count years
 * from March, which puts the leap day at the end of the year.
 */
#include <cmath>
#include <cstdint>

#include "vexlo/platform/datetext.h"

namespace vexlo::platform {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The calendar date of a day count from 1899-12-30 (proleptic Gregorian).
Civil CivilOf(std::int64_t days) noexcept {
  // Days from 0000-03-01, in eras of 400 years.
  const std::int64_t z = days + 693959 - 60;
  // Turns truncating division into floor division, so doe stays within 0 to 146096 for days before
  // year 0 too.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out so that years of 365 days remain. For day 0, z is 693899, era 4, doe
  // 109511, yoe 299, doy 304 and mp 9, which gives 1899-12-30.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March; 153 is the length of the five months from March on (31, 30, 31,
  // 30, 31), a pattern that then repeats.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// value must not be negative. Digits are collected from the last to the first and then written
// reversed: 5 with minDigits 2 becomes 05. Returns the position after the last digit; no
// terminator is written.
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

// The day count from 1899-12-30 of a calendar date (proleptic Gregorian).
std::int64_t DaysOf(std::int64_t year, unsigned month, unsigned day) noexcept {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 693959 + 60;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) noexcept {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads 1 to maxDigits ASCII digits at the front of text, dropping them.
bool ReadNumber(std::u16string_view& text, std::size_t maxDigits, unsigned* value) noexcept {
  std::size_t n = 0;
  unsigned v = 0;
  while (n < text.size() && n < maxDigits && text[n] >= u'0' && text[n] <= u'9') v = v * 10 + (text[n++] - u'0');
  // A longer run of digits is refused rather than split, and text is then left as it was.
  if (n == 0 || (n < text.size() && text[n] >= u'0' && text[n] <= u'9')) return false;
  text.remove_prefix(n);
  *value = v;
  return true;
}

bool ReadMark(std::u16string_view& text, char16_t mark) noexcept {
  if (text.empty() || text.front() != mark) return false;
  text.remove_prefix(1);
  return true;
}

// H:MM or H:MM:SS, the whole of text, as seconds of the day.
bool ReadTime(std::u16string_view text, std::int64_t* seconds) noexcept {
  unsigned h = 0, m = 0, s = 0;
  if (!ReadNumber(text, 2, &h) || !ReadMark(text, u':') || !ReadNumber(text, 2, &m)) return false;
  if (!text.empty() && (!ReadMark(text, u':') || !ReadNumber(text, 2, &s))) return false;
  if (!text.empty() || h > 23 || m > 59 || s > 59) return false;
  *seconds = h * 3600 + m * 60 + s;
  return true;
}

}  // namespace

std::size_t DateText(double date, char16_t* out) noexcept {
  if (!std::isfinite(date)) return 0;
  double whole = std::trunc(date);
  if (whole < static_cast<double>(kFirstDateDay) || whole > static_cast<double>(kLastDateDay)) return 0;
  auto days = static_cast<std::int64_t>(whole);
  auto seconds =
      static_cast<std::int64_t>(std::floor(std::fabs(date - whole) * static_cast<double>(kSecondsPerDay) + 0.5));
  if (seconds >= kSecondsPerDay) {  // rounds up to the next midnight
    seconds = 0;
    ++days;
    // Rounding can pass the last day, which the range test above could not see.
    if (days > kLastDateDay) return 0;
  }
  char16_t* p = out;
  // Day 0 is written as a time alone, which DateOfText reads back as a bare fraction.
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

bool DateOfText(std::u16string_view text, double* date) noexcept {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  // ReadTime works on its own copy of text, so after a failure the date is still read from the
  // start.
  if (ReadTime(text, &seconds)) {
    *date = static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
    return true;
  }
  unsigned year = 0, month = 0, day = 0;
  if (!ReadNumber(text, 4, &year) || text.empty()) return false;
  const char16_t mark = text.front();
  if ((mark != u'/' && mark != u'-') || !ReadMark(text, mark) || !ReadNumber(text, 2, &month) ||
      !ReadMark(text, mark) || !ReadNumber(text, 2, &day)) {
    return false;
  }
  // The month is checked before DaysInMonth uses it as an index.
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (!text.empty()) {
    if (text.front() != u' ') return false;
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    if (!ReadTime(text, &seconds)) return false;
  }
  days = DaysOf(year, month, day);
  // A negative date counts its time of day from the start of its day, as DateText reads it.
  const double time = static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
  *date = static_cast<double>(days) + (days < 0 ? -time : time);
  return true;
}

}  // namespace vexlo::platform
