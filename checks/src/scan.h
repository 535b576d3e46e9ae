// Scans over code units, shaped so that the compiler turns each block into
// vector instructions: a block is judged as a whole without branches, and
// only a block that holds a hit is walked unit by unit. The results are those
// of the plain unit-by-unit loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexlo::checks_detail {

inline constexpr std::size_t kNotFound = std::u16string_view::npos;
inline constexpr std::size_t kBlock = 32;

// Position (from 0) of the first unit for which hit(unit) holds; kNotFound when none does.
template <class Hit>
std::size_t FindIf(std::u16string_view text, Hit hit) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= static_cast<std::uint16_t>(hit(p[i + k]));
    if (any != 0) break;
  }
  for (; i < n; ++i) {
    if (hit(p[i])) return i;
  }
  return kNotFound;
}

// Position (from 0) of the last occurrence of unit; kNotFound when there is none.
inline std::size_t FindLast(std::u16string_view text, char16_t unit) noexcept {
  const char16_t* p = text.data();
  std::size_t end = text.size();
  for (; end >= kBlock; end -= kBlock) {
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= static_cast<std::uint16_t>(p[end - kBlock + k] == unit);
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
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      any |= static_cast<std::uint16_t>((p[i + k] == unit) & (p[i + k + 1] == unit));
    }
    if (any != 0) return true;
  }
  for (; i + 1 < n; ++i) {
    if (p[i] == unit && p[i + 1] == unit) return true;
  }
  return false;
}

// The members of a constant text, as InStr(1, set, unit) > 0 tells them.
class UnitSet {
 public:
  constexpr explicit UnitSet(std::u16string_view set) {
    for (char16_t c : set) in_[c] = true;
  }
  constexpr bool operator()(char16_t unit) const { return in_[unit]; }

 private:
  std::array<bool, 0x10000> in_{};
};

// Compile-time proof that a predicate on code units holds exactly for the
// units that member accepts, over all 65,536 code units.
template <class Pred, class Member>
constexpr bool SameUnits(Pred pred, Member member) {
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    if (pred(static_cast<char16_t>(u)) != member(static_cast<char16_t>(u))) return false;
  }
  return true;
}

}  // namespace vexlo::checks_detail
