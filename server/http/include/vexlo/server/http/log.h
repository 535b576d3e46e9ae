// The host's log: one line per event on standard error, UTF-8, with the time.
// A line stays one line of text whatever it quotes: what a client sent or a
// page wrote can neither start a line of its own nor reach a terminal as a
// control sequence.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/values/result.h"

namespace vexlo::server {

// The bytes one line quotes of a request or a page (LogQuote).
inline constexpr std::size_t kLogQuoteBytes = 256;

// Writes one line, after the time, as LogText shows it, to standard error and
// to the log file when one is open; safe from any thread. Errors: none (a
// failed write is lost).
void Log(std::string_view line);

// From now on every line also goes to the end of file (created when
// missing), the same bytes as on standard error, each line written whole.
// Errors: the system's reason when the file cannot be opened for appending.
Result<void> OpenLogFile(const std::filesystem::path& file);

// line as the log shows it: printable ASCII and well-formed UTF-8 as they
// are, every other byte (below 0x20, 0x7F, the C1 controls U+0080 to U+009F,
// a byte of no well-formed sequence) as \xHH. Errors: none.
std::string LogText(std::string_view line);

// What a line quotes of a request or a page (a path, a method, an error's
// description): text itself up to kLogQuoteBytes bytes, else its first
// kLogQuoteBytes bytes (no character split) and "...(N bytes, cut)".
// Errors: none.
std::string LogQuote(std::string_view text);

}  // namespace vexlo::server
