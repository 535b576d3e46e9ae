#include <cmath>
#include <cstdint>

#include "vexlo/generate/generate.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/random.h"
#include "vexlo/values/text.h"

namespace vexlo::generate {

namespace {

// lo + floor(count * r), kept within lo .. lo + count - 1 whatever the draw:
// a draw just below 1 may round up to count in the product.
char16_t Pick(int lo, int count, float r) noexcept {
  double k = std::floor(static_cast<double>(count) * static_cast<double>(r));
  if (!(k >= 0)) k = 0;  // also catches NaN
  if (k > count - 1) k = count - 1;
  return static_cast<char16_t>(lo + static_cast<int>(k));
}

// CLng(r * 9 + 48) in double precision, halves to the even neighbour: 0 and
// 9 come out half as often as the other digits.
char16_t Digit(float r) noexcept {
  double x = RoundHalfEven(static_cast<double>(r) * 9 + 48);
  if (!(x >= 48)) x = 48;
  if (x > 57) x = 57;
  return static_cast<char16_t>(x);
}

// The length makeCard loops to: the smallest length n with not (n < strLong).
// Nothing else runs during the call, so the argument is read once (and an
// object's default value fetched once, not once per character).
std::uint64_t CardLength(const VARIANT& strLong) {
  // An object, whether it arrives as VT_DISPATCH or VT_UNKNOWN, stands for
  // its default value, which may be an object again.
  Resolved value(strLong);
  // Any comparison with Null fails, so the loop never starts.
  if (value->vt == VT_NULL) return 0;
  // Empty and Booleans count as numbers; a number is less than any text, so
  // a text that reads as a number is taken as that number, and any other
  // text (which would never end the loop) is refused.
  // A decimal is compared exactly: 3.000000000000000000001 needs four.
  const double length = WholeNeighboursOf(*value).ceiling;
  if (!(length > 0)) return 0;
  if (length > static_cast<double>(kMaxTextUnits)) Raise(ErrorNumber::kOutOfMemory);
  return static_cast<std::uint64_t>(length);
}

}  // namespace

Variant MakeRnd(const VARIANT& maxLen) {
  RandomSource& random = CurrentRandom();
  random.Randomize();
  std::int64_t length = LoopPasses(maxLen);
  if (length <= 0) return Variant();
  platform::Bstr code = AllocText(static_cast<std::uint64_t>(length));
  char16_t* out = platform::AsU16(code.Get());
  for (std::int64_t i = 0; i < length; ++i) {
    // Range first (letters below one half), character second.
    bool letter = std::floor(static_cast<double>(random.Rnd()) * 2) == 0;
    out[i] = letter ? Pick(u'A', 26, random.Rnd()) : Pick(u'0', 10, random.Rnd());
  }
  return Variant::Text(std::move(code));
}

Variant makeCard(const VARIANT& strLong) {
  RandomSource& random = CurrentRandom();
  random.Randomize();
  std::uint64_t length = CardLength(strLong);
  if (length == 0) return Variant();
  platform::Bstr code = AllocText(length);
  char16_t* out = platform::AsU16(code.Get());
  for (std::uint64_t i = 0; i < length; ++i) out[i] = Digit(random.Rnd());
  return Variant::Text(std::move(code));
}

}  // namespace vexlo::generate
