// Vector fast paths beside the checks' scalar scans. Each gives the length of
// a prefix of the text, a whole number of blocks of kVectorBlock units, in
// which every unit passes the test; the scalar scan goes on from there and
// so decides every unit the prefix leaves. The prefix may stop early (at a
// block with a unit that fails, or before any block where no vector unit is
// built in), never late.
//
// x86-64 builds the vector prefixes from blocks_sse2.cpp (SSE2, which every
// x86-64 processor has); other targets, and builds with VEXLO_VECTOR off,
// from blocks_none.cpp, whose prefixes are all empty. The checks call the
// prefixes below, which are empty while the scalar paths are in use
// (platform::UseScalarPaths), so that the scalar scans alone decide. The
// checks' own; public so that the tests can hold each vector prefix against
// its set, unit by unit.
#pragma once

#include <cstddef>
#include <string_view>

#include "vexlo/platform/vector_paths.h"

namespace vexlo::checks::detail {

inline constexpr std::size_t kVectorBlock = 32;

namespace vector {

// Units "0" to "9".
std::size_t DigitPrefix(std::u16string_view text) noexcept;
// Units of the identifier set: "0"-"9", "a"-"z", "A"-"Z", "_".
std::size_t IdentifierPrefix(std::u16string_view text) noexcept;
// Units outside the forbidden list: not one of space ! " # $ % & ' ( ) * +
// - : ; < = > ? @ ^ ` ~ and U+FFE1.
std::size_t AllowedPrefix(std::u16string_view text) noexcept;
// Units from first to last.
std::size_t RangePrefix(std::u16string_view text, char16_t first, char16_t last) noexcept;
// Units below U+0080 or from first to last (first above U+007F); inRange
// receives how many units of the prefix lie from first to last.
std::size_t AsciiOrRangePrefix(std::u16string_view text, char16_t first, char16_t last, std::size_t& inRange) noexcept;

}  // namespace vector

// The prefixes the checks use: the vector ones, or empty ones on the scalar
// paths.
inline std::size_t DigitPrefix(std::u16string_view text) noexcept {
  return platform::ScalarPaths() ? 0 : vector::DigitPrefix(text);
}
inline std::size_t IdentifierPrefix(std::u16string_view text) noexcept {
  return platform::ScalarPaths() ? 0 : vector::IdentifierPrefix(text);
}
inline std::size_t AllowedPrefix(std::u16string_view text) noexcept {
  return platform::ScalarPaths() ? 0 : vector::AllowedPrefix(text);
}
inline std::size_t RangePrefix(std::u16string_view text, char16_t first, char16_t last) noexcept {
  return platform::ScalarPaths() ? 0 : vector::RangePrefix(text, first, last);
}
inline std::size_t AsciiOrRangePrefix(std::u16string_view text, char16_t first, char16_t last,
                                      std::size_t& inRange) noexcept {
  if (!platform::ScalarPaths()) return vector::AsciiOrRangePrefix(text, first, last, inRange);
  inRange = 0;
  return 0;
}

}  // namespace vexlo::checks::detail
