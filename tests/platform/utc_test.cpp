/*
 * Checks the texts UtcStamp and HttpDate give for known instants, the first with milliseconds and
 * the second in whole seconds.
 */
#include "vexlo/platform/utc.h"

#include <gtest/gtest.h>

namespace vexlo::platform {
namespace {

std::chrono::system_clock::time_point At(long long seconds, int ms = 0) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::milliseconds(ms));
}

TEST(Utc, TextsOfKnownInstants) {
  // 951782400 is midnight on 29 February 2000, and 3723 seconds add 1:02:03. In the last case the
  // 999 ms are cut off, not rounded up to second 15.
  struct Case {
    long long seconds;
    int ms;
    const char* stamp;
    const char* http;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400 + 3723, 45, "2000-02-29T01:02:03.045Z", "Tue, 29 Feb 2000 01:02:03 GMT"},
      {1798067114, 999, "2026-12-23T23:05:14.999Z", "Wed, 23 Dec 2026 23:05:14 GMT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UtcStamp(At(c.seconds, c.ms)), c.stamp);
    EXPECT_EQ(HttpDate(At(c.seconds, c.ms)), c.http);
  }
}

}  // namespace
}  // namespace vexlo::platform
