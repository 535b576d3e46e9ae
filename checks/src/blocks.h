// Vector fast paths beside the scans of scan.h. Each gives the length of a
// prefix of the text, a whole number of blocks of kVectorBlock units, in
// which every unit passes the test; the scalar scan goes on from there and
// so decides every unit the prefix leaves. The prefix may stop early (at a
// block with a unit that fails, or before any block where no vector unit is
// built in), never late.
//
// x86-64 builds these from blocks_sse2.cpp (SSE2, which every x86-64
// processor has); other targets from blocks_scalar.cpp, whose prefixes are
// all empty.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexlo::checks_detail {

inline constexpr std::size_t kVectorBlock = 32;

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

}  // namespace vexlo::checks_detail
