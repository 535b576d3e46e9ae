// The fast paths with SSE2. The character-set tests first pack 16 units
// into 16 bytes with signed saturation, which keeps every unit below U+0080
// as it is and U+FF81 to U+FFFF as their low byte (U+FFE1 becomes 0xE1);
// every other unit becomes 0x7F or 0x80, which no set holds. Each set is then
// a few byte ranges, each tested with a subtraction and a saturating
// subtraction that leaves 0 exactly inside the range.

#include <emmintrin.h>

#include <cstdint>

#include "vexlo/checks/vector_prefixes.h"

namespace vexlo::checks::detail::vector {

namespace {

static_assert(kVectorBlock == 32);

__m128i Load(const char16_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i Bytes(const char16_t* p) noexcept { return _mm_packs_epi16(Load(p), Load(p + 8)); }
__m128i Byte(int b) noexcept { return _mm_set1_epi8(static_cast<char>(b)); }
__m128i Word(int w) noexcept { return _mm_set1_epi16(static_cast<short>(w)); }

// 0 in the bytes from first to first + width, not 0 elsewhere.
__m128i ByteOutside(__m128i b, int first, int width) noexcept {
  return _mm_subs_epu8(_mm_sub_epi8(b, Byte(first)), Byte(width));
}
__m128i WordOutside(__m128i w, int first, int width) noexcept {
  return _mm_subs_epu16(_mm_sub_epi16(w, Word(first)), Word(width));
}

bool AllZero(__m128i v) noexcept { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }
bool AnyZero(__m128i v) noexcept { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0; }

// Not 0 in the bytes of units that fail.
__m128i NotDigit(__m128i b) noexcept { return ByteOutside(b, '0', 9); }

__m128i NotIdentifier(__m128i b) noexcept {
  // b | 0x20 folds A-Z onto a-z and moves no other byte into that range.
  const __m128i letter = ByteOutside(_mm_or_si128(b, Byte(0x20)), 'a', 25);
  const __m128i underscore = _mm_xor_si128(b, Byte('_'));
  return _mm_min_epu8(_mm_min_epu8(NotDigit(b), letter), underscore);
}

// 0 in the bytes of forbidden units.
__m128i Forbidden(__m128i b) noexcept {
  const __m128i low = ByteOutside(b, ' ', '+' - ' ');    // space to +
  const __m128i colon = ByteOutside(b, ':', '@' - ':');  // : to @
  const __m128i hyphen = _mm_xor_si128(b, Byte('-'));
  const __m128i tilde = _mm_xor_si128(_mm_or_si128(b, Byte(0x20)), Byte('~'));  // ^ and ~
  const __m128i grave = _mm_xor_si128(b, Byte('`'));
  const __m128i pound = _mm_xor_si128(b, Byte(0xE1));  // U+FFE1
  return _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(low, colon), _mm_min_epu8(hyphen, tilde)), _mm_min_epu8(grave, pound));
}

// The prefix of blocks in which fail gives 0 for every byte.
template <class Fail>
std::size_t PassingPrefix(std::u16string_view text, Fail fail) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kVectorBlock; i += kVectorBlock) {
    if (!AllZero(_mm_or_si128(fail(Bytes(p + i)), fail(Bytes(p + i + 16))))) break;
  }
  return i;
}

}  // namespace

std::size_t DigitPrefix(std::u16string_view text) noexcept { return PassingPrefix(text, NotDigit); }

std::size_t IdentifierPrefix(std::u16string_view text) noexcept { return PassingPrefix(text, NotIdentifier); }

// 0 in the bytes of plain units, which Forbidden need not judge: ASCII
// letters, digits, "_" and the units beyond ASCII that pack to 0x7F to 0xBF
// (the ideographs among them), by far the most common in text that holds no
// forbidden unit. With bit 5 set, those bytes lie from "a" to 0xDF but for
// "~" (also "^"), and a digit (or a control 0x10 to 0x19, also allowed) from
// "0" to "9".
__m128i NotPlain(__m128i b) noexcept {
  const __m128i folded = _mm_or_si128(b, Byte(0x20));
  const __m128i wide = ByteOutside(folded, 'a', 0xDF - 'a');
  const __m128i tilde = _mm_cmpeq_epi8(folded, Byte('~'));
  const __m128i digits = ByteOutside(folded, '0', '9' - '0');
  return _mm_min_epu8(_mm_or_si128(wide, tilde), digits);
}

// Whether the block at p holds no forbidden unit; kept out of line, so that
// the loop over plain blocks keeps its constants in registers.
[[gnu::noinline]] bool NoneForbidden(const char16_t* p) noexcept {
  return !AnyZero(_mm_min_epu8(Forbidden(Bytes(p)), Forbidden(Bytes(p + 16))));
}

std::size_t AllowedPrefix(std::u16string_view text) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kVectorBlock; i += kVectorBlock) {
    if (AllZero(_mm_or_si128(NotPlain(Bytes(p + i)), NotPlain(Bytes(p + i + 16))))) continue;
    if (!NoneForbidden(p + i)) break;
  }
  return i;
}

std::size_t RangePrefix(std::u16string_view text, char16_t first, char16_t last) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  const int width = last - first;
  std::size_t i = 0;
  for (; n - i >= kVectorBlock; i += kVectorBlock) {
    const __m128i out = _mm_or_si128(
        _mm_or_si128(WordOutside(Load(p + i), first, width), WordOutside(Load(p + i + 8), first, width)),
        _mm_or_si128(WordOutside(Load(p + i + 16), first, width), WordOutside(Load(p + i + 24), first, width)));
    if (!AllZero(out)) break;
  }
  return i;
}

std::size_t AsciiOrRangePrefix(std::u16string_view text, char16_t first, char16_t last, std::size_t& inRange) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  const int width = last - first;
  const __m128i zero = _mm_setzero_si128();
  inRange = 0;
  // Lanes count the units in range, at most 4 per block; summed up (as
  // signed 16-bit numbers) before they could pass 32767.
  __m128i counts = zero;
  std::size_t blocks = 0;
  auto flush = [&] {
    const __m128i pairs = _mm_madd_epi16(counts, Word(1));  // counts < 0x8000: signed is exact
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pairs);
    inRange += static_cast<std::size_t>(std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
    counts = zero;
    blocks = 0;
  };
  std::size_t i = 0;
  // Blocks of ASCII alone take a cheaper test; in text that mixes, it is
  // left out for the next blocks after one that fails it.
  int skipAsciiTest = 0;
  for (; n - i >= kVectorBlock; i += kVectorBlock) {
    const __m128i w[4] = {Load(p + i), Load(p + i + 8), Load(p + i + 16), Load(p + i + 24)};
    if (skipAsciiTest > 0) {
      --skipAsciiTest;
    } else {
      const __m128i any = _mm_or_si128(_mm_or_si128(w[0], w[1]), _mm_or_si128(w[2], w[3]));
      if (AllZero(_mm_and_si128(any, Word(0xFF80)))) continue;
      skipAsciiTest = 8;
    }
    __m128i ok = _mm_set1_epi8(-1);
    __m128i block = zero;
    for (const __m128i& x : w) {
      const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(x, Word(0xFF80)), zero);
      const __m128i in = _mm_cmpeq_epi16(WordOutside(x, first, width), zero);
      ok = _mm_and_si128(ok, _mm_or_si128(ascii, in));
      block = _mm_sub_epi16(block, in);  // a lane in range is -1
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    counts = _mm_add_epi16(counts, block);
    if (++blocks == 4096) flush();
  }
  flush();
  return i;
}

}  // namespace vexlo::checks::detail::vector
