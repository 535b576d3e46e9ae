// The host's log: one line per event on standard error, UTF-8, with the time.
#pragma once

#include <filesystem>
#include <string_view>

#include "vexlo/values/result.h"

namespace vexlo::server {

// Writes one line, to standard error and to the log file when one is open;
// safe from any thread. Errors: none (a failed write is lost).
void Log(std::string_view line);

// From now on every line also goes to the end of file (created when
// missing), the same bytes as on standard error, each line written whole.
// Errors: the system's reason when the file cannot be opened for appending.
Result<void> OpenLogFile(const std::filesystem::path& file);

}  // namespace vexlo::server
