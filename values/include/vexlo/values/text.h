// Text operations over views. Positions count code units from 1; searches
// and comparisons are binary. None allocates per code unit. The rest of the
// script's text functions are the runtime's (vexlo/runtime/runtime.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// Mid(text, start, length). Errors: 5 for start < 1 or length < 0.
std::u16string_view Mid(std::u16string_view text, std::int64_t start, std::int64_t length);
// Mid(text, start) to the end. Errors: 5 for start < 1.
std::u16string_view Mid(std::u16string_view text, std::int64_t start);
// Removes U+0020 only, at both ends.
std::u16string_view Trim(std::u16string_view text) noexcept;
// InStr(start, searched, sought): position from 1, 0 when absent. An empty
// sought text is found at start (when start lies within the text).
// Errors: 5 for start < 1.
std::int64_t InStr(std::int64_t start, std::u16string_view searched, std::u16string_view sought);
// A-Z lowered, every other code unit kept.
constexpr char16_t LowerAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// A counted loop 1..bound: the number of passes for a bound read once as a
// number (fraction dropped, below 1 none). Errors: 94 for Null, 13 for text
// that does not read and for arrays.
std::int64_t LoopPasses(const VARIANT& bound);

}  // namespace vexlo
