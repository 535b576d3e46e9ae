// The host's log: one line per event on standard error, UTF-8, with the time.
#pragma once

#include <string_view>

namespace vexlo::server {

// Writes one line; safe from any thread. Errors: none (a failed write is lost).
void Log(std::string_view line);

}  // namespace vexlo::server
