// Finding line breaks (CR LF) in text. x86-64 builds the search from
// line_breaks_sse2.cpp (SSE2, which every x86-64 processor has), other
// targets from line_breaks_scalar.cpp; both give the same positions.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexlo::generate_detail {

// The position of the first CR LF that starts at or after from;
// std::u16string_view::npos when there is none (also for from beyond the text).
std::size_t FindLineBreak(std::u16string_view text, std::size_t from) noexcept;

// The same, by the plain search of the standard library.
inline std::size_t FindLineBreakPlain(std::u16string_view text, std::size_t from) noexcept {
  return text.find(u"\r\n", from);
}

}  // namespace vexlo::generate_detail
