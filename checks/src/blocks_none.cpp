// Builds without a vector unit: every vector prefix is empty, and the
// scalar scans do all the work.

#include "vexlo/checks/vector_prefixes.h"

namespace vexlo::checks::detail::vector {

std::size_t DigitPrefix(std::u16string_view) noexcept { return 0; }
std::size_t IdentifierPrefix(std::u16string_view) noexcept { return 0; }
std::size_t AllowedPrefix(std::u16string_view) noexcept { return 0; }
std::size_t RangePrefix(std::u16string_view, char16_t, char16_t) noexcept { return 0; }
std::size_t AsciiOrRangePrefix(std::u16string_view, char16_t, char16_t, std::size_t& inRange) noexcept {
  inRange = 0;
  return 0;
}

}  // namespace vexlo::checks::detail::vector
