// Scans over code units, shaped so that the compiler turns each block into
// vector instructions: a block is judged as a whole without branches, and
// only a block that holds a hit is walked unit by unit. The results are those
// of the plain unit-by-unit loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlo::checks::detail {

// Tests on a unit give a mask, all bits set when the test holds and none
// otherwise, which is what a vector comparison yields; masks are joined with
// | and &. (Joined as Booleans, nearby constants get folded into a scalar bit
// test, and the loop no longer vectorizes.)
using Mask = std::uint16_t;

constexpr Mask Bits(bool b) noexcept { return static_cast<Mask>(-static_cast<int>(b)); }

constexpr Mask Is(char16_t c, char16_t unit) noexcept { return Bits(c == unit); }

// A range test as one signed 16-bit comparison (vector units compare signed
// only): the offset from first, moved down by 0x8000, lies below the width of
// the range moved down by 0x8000 exactly when the unit is in the range.
constexpr Mask InRange(char16_t c, char16_t first, char16_t last) noexcept {
  const auto moved = static_cast<std::int16_t>(static_cast<char16_t>(c - first + 0x8000));
  const auto limit = static_cast<std::int16_t>(static_cast<char16_t>(last - first + 1 + 0x8000));
  return Bits(moved < limit);
}

inline constexpr std::size_t kNotFound = std::u16string_view::npos;
inline constexpr std::size_t kBlock = 32;

// Position (from 0) of the first unit whose mask is set; kNotFound when none is.
template <class Test>
std::size_t FindIf(std::u16string_view text, Test test) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    Mask any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= test(p[i + k]);
    if (any != 0) break;
  }
  for (; i < n; ++i) {
    if (test(p[i]) != 0) return i;
  }
  return kNotFound;
}

// Position (from 0) of the first unit whose mask is clear; kNotFound when none is.
template <class Test>
std::size_t FindIfNot(std::u16string_view text, Test test) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    Mask all = 0xFFFF;
    for (std::size_t k = 0; k < kBlock; ++k) all &= test(p[i + k]);
    if (all != 0xFFFF) break;
  }
  for (; i < n; ++i) {
    if (test(p[i]) == 0) return i;
  }
  return kNotFound;
}

// Position (from 0) of the first occurrence of unit; kNotFound when there is none.
inline std::size_t Find(std::u16string_view text, char16_t unit) noexcept {
  return FindIf(text, [unit](char16_t c) { return Is(c, unit); });
}

// Position (from 0) of the last occurrence of unit; kNotFound when there is none.
inline std::size_t FindLast(std::u16string_view text, char16_t unit) noexcept {
  const char16_t* p = text.data();
  std::size_t end = text.size();
  for (; end >= kBlock; end -= kBlock) {
    Mask any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= Is(p[end - kBlock + k], unit);
    if (any != 0) break;
  }
  while (end > 0) {
    if (p[--end] == unit) return end;
  }
  return kNotFound;
}

// Whether two units equal to unit stand next to each other anywhere in text.
inline bool HasPair(std::u16string_view text, char16_t unit) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Each block also reads the unit after it, so it must not be the last one.
  for (; n - i > kBlock; i += kBlock) {
    Mask any = 0;
    for (std::size_t k = 0; k < kBlock; ++k)
      any = static_cast<Mask>(any | (Is(p[i + k], unit) & Is(p[i + k + 1], unit)));
    if (any != 0) return true;
  }
  for (; i + 1 < n; ++i) {
    if (p[i] == unit && p[i + 1] == unit) return true;
  }
  return false;
}

}  // namespace vexlo::checks::detail
