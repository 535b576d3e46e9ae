// Finding line breaks (CR LF) in text. x86-64 builds the vector search from
// line_breaks_sse2.cpp (SSE2, which every x86-64 processor has); other
// targets, and builds with VEXLO_VECTOR off, from line_breaks_none.cpp, the
// plain search. FindLineBreak takes the plain search while the scalar paths
// are in use (platform::UseScalarPaths); all give the same positions.
// formatbody's own; public so that the tests can hold the vector search
// against the plain one.
#pragma once

#include <cstddef>
#include <string_view>

#include "vexlo/platform/vector_paths.h"

namespace vexlo::generate::detail {

// The position of the first CR LF that starts at or after from, by the
// plain search of the standard library; std::u16string_view::npos when
// there is none (also for from beyond the text).
inline std::size_t FindLineBreakPlain(std::u16string_view text, std::size_t from) noexcept {
  return text.find(u"\r\n", from);
}

namespace vector {
// The same, by the vector search.
std::size_t FindLineBreak(std::u16string_view text, std::size_t from) noexcept;
}  // namespace vector

// The same, by the search in use.
inline std::size_t FindLineBreak(std::u16string_view text, std::size_t from) noexcept {
  return platform::ScalarPaths() ? FindLineBreakPlain(text, from) : vector::FindLineBreak(text, from);
}

}  // namespace vexlo::generate::detail
