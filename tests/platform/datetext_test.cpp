// The text of a date and its reading back.
#include "vexlo/platform/datetext.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo::platform {
namespace {

// The count DateText returns sets the length of the string, so no terminator is needed in the
// buffer.
std::u16string TextOfDate(double date) {
  char16_t out[kDateTextCapacity];
  return std::u16string(out, DateText(date, out));
}

TEST(DateOfText, ReadsTheFormsDateTextWritesAndNothingElse) {
  struct Row {
    std::u16string_view text;
    bool reads;
    double date;
    std::u16string_view written;  // DateText of the date read
  };
  // Whole days count from 1899/12/30 and the fraction is the time of day: 1:05:09 is 3600 + 300 +
  // 9 = 3909 seconds. Before day 0 the fraction still runs forward, so -1.25 is day -1 at 6:00. A
  // time alone falls on day 0 and is written without a date. Years run from 100 to 9999.
  const Row rows[] = {
      {u"2026/12/21 1:05:09", true, 46377.0 + 3909.0 / 86400.0, u"2026/12/21 1:05:09"},
      {u"  2030-1-2  ", true, 47485.0, u"2030/1/2"},
      {u"2030/1/2 23:59", true, 47485.0 + 86340.0 / 86400.0, u"2030/1/2 23:59:00"},
      {u"12:00:00", true, 0.5, u"12:00:00"},
      {u"1899/12/29 6:00:00", true, -1.25, u"1899/12/29 6:00:00"},
      {u"100/1/1", true, -657434.0, u"100/1/1"},
      {u"9999/12/31", true, 2958465.0, u"9999/12/31"},
      {u"2024/2/29", true, 45351.0, u"2024/2/29"},
      {u"99/12/31", false, 0, u""},
      {u"2023/2/29", false, 0, u""},
      {u"2030/13/1", false, 0, u""},
      {u"2030/1-2", false, 0, u""},
      {u"2030/1/2 24:00", false, 0, u""},
      {u"2030/1/2 1:60", false, 0, u""},
      {u"2030/1/2x", false, 0, u""},
      {u"10000/1/1", false, 0, u""},
      {u"12", false, 0, u""},
      {u"", false, 0, u""},
  };
  for (const Row& r : rows) {
    // No row expects this value, so it shows that a failed read leaves the output as it was.
    double date = -99;
    EXPECT_EQ(DateOfText(r.text, &date), r.reads) << std::string(r.text.begin(), r.text.end());
    if (r.reads) {
      EXPECT_DOUBLE_EQ(date, r.date) << std::string(r.text.begin(), r.text.end());
      EXPECT_EQ(TextOfDate(date), r.written);
    } else {
      EXPECT_EQ(date, -99);
    }
  }
}

}  // namespace
}  // namespace vexlo::platform
