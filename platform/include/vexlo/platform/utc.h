// The wall clock in UTC, as logs and HTTP write it.
#pragma once

#include <chrono>
#include <string>

namespace vexlo::platform {

// Now as "2026-12-21T09:05:14.123Z". Errors: none.
std::string UtcStamp();
std::string UtcStamp(std::chrono::system_clock::time_point at);

// Now as an HTTP date, "Mon, 21 Dec 2026 09:05:14 GMT". Errors: none.
std::string HttpDate();
std::string HttpDate(std::chrono::system_clock::time_point at);
// Any instant of the years 1 to 9999 (a cookie's expiry date), to the second.
std::string HttpDate(std::chrono::sys_seconds at);

}  // namespace vexlo::platform
