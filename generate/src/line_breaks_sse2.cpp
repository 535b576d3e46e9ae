// The search with SSE2: 16 units at a time are compared with CR, and the
// units one place further on with LF; a pair shows as both at one place.

#include <emmintrin.h>

#include <bit>

#include "vexlo/generate/line_breaks.h"

namespace vexlo::generate::detail::vector {

namespace {

__m128i Load(const char16_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit 2k set when a CR LF starts at unit k of the 8 units at p (reads p[8]).
unsigned PairsAt(const char16_t* p) noexcept {
  const __m128i cr = _mm_cmpeq_epi16(Load(p), _mm_set1_epi16(u'\r'));
  const __m128i lf = _mm_cmpeq_epi16(Load(p + 1), _mm_set1_epi16(u'\n'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(cr, lf)));
}

}  // namespace

std::size_t FindLineBreak(std::u16string_view text, std::size_t from) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  // Each step reads 17 units: the 16 it judges and the one after them.
  for (; i < n && n - i > 16; i += 16) {
    const unsigned low = PairsAt(p + i);
    const unsigned high = PairsAt(p + i + 8);
    if ((low | high) != 0) {
      const unsigned bits = low | (high << 16);
      return i + static_cast<std::size_t>(std::countr_zero(bits)) / 2;
    }
  }
  return i < n ? FindLineBreakPlain(text, i) : std::u16string_view::npos;
}

}  // namespace vexlo::generate::detail::vector
