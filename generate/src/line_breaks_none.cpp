// Builds without a vector unit: the plain search.

#include "vexlo/generate/line_breaks.h"

namespace vexlo::generate::detail::vector {

std::size_t FindLineBreak(std::u16string_view text, std::size_t from) noexcept {
  return FindLineBreakPlain(text, from);
}

}  // namespace vexlo::generate::detail::vector
