// The text of an Automation date (VT_DATE), as the page's own script shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlo::platform {

// The first and the last day an Automation date holds: 100-01-01 and
// 9999-12-31, as days since 1899-12-30.
inline constexpr std::int64_t kFirstDateDay = -657434;
inline constexpr std::int64_t kLastDateDay = 2958465;

// Room for the longest text DateText writes.
inline constexpr std::size_t kDateTextCapacity = 64;

// Writes the text of date (days since 1899-12-30, the fraction the time of
// day; a negative date counts its time of day from the start of its day)
// into out and returns its length, 0 when the date has no text: outside the
// years 100 to 9999, or not a finite number.
//
// On Windows it is the system's conversion of a date to text for the user's
// locale (VarBstrFromDate with LOCALE_USER_DEFAULT), the one that the page's
// own script uses for CStr, so both agree on every machine. Elsewhere it is
// the form that conversion gives for Chinese (PRC): "2026/12/21 1:05:09"
// (year/month/day without leading zeros, then hours without, minutes and
// seconds with them), the date alone when the time rounds to midnight and
// the time alone on day zero (1899-12-30); seconds are rounded, a half up.
std::size_t DateText(double date, char16_t* out) noexcept;

// Reads text as a date into *date; false when it is none. On Windows it is
// the system's reading of text as a date for the user's locale
// (VarDateFromStr with LOCALE_USER_DEFAULT). Elsewhere it reads the forms
// DateText writes, with spaces around them: "2026/12/21 1:05:09",
// "2026/12/21", "1:05:09", a time also without its seconds ("1:05"), '-'
// also between the parts of the date; years 100 to 9999. Errors: none.
bool DateOfText(std::u16string_view text, double* date) noexcept;

}  // namespace vexlo::platform
