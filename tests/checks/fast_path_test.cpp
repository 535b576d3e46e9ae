// The vector fast paths beside the scalar scans: the same sets and code
// tables decide both, for every code unit at every place in a block.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/vector_prefixes.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/vector_paths.h"

namespace vexlo::test {
namespace {

using checks::detail::kVectorBlock;

// The sets as the page code lists them; InStr(1, set, c) > 0 decides.
constexpr std::u16string_view kIdentifierSet = u"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
constexpr std::u16string_view kForbiddenList = u"$!-<>?#^%@~`&*();:+='\"\uFFE1?    ";
constexpr std::u16string_view kDigitSet = u"0123456789";

bool In(std::u16string_view set, char16_t c) { return set.find(c) != std::u16string_view::npos; }

// Places in the first block of a two-block text: both ends, both halves of
// the packed bytes, and the ends of each 8-unit vector.
constexpr std::size_t kPlaces[] = {0, 1, 7, 8, 15, 16, 23, 24, 31};

struct PrefixCase {
  const char* name;
  std::size_t (*prefix)(std::u16string_view);
  bool (*passes)(char16_t);
  char16_t good;
};

// A prefix never covers a unit that fails, is a whole number of blocks, and
// (in a build with vector paths, where it passes a text of good units) ends
// exactly at the block of the first failing unit.
TEST(FastPaths, PrefixesMatchTheSetsForEveryUnit) {
  // clang-format off
  const PrefixCase cases[] = {
      {"digits",     checks::detail::vector::DigitPrefix,      [](char16_t c) { return In(kDigitSet, c); },       u'7'},
      {"identifier", checks::detail::vector::IdentifierPrefix, [](char16_t c) { return In(kIdentifierSet, c); },  u'q'},
      {"allowed",    checks::detail::vector::AllowedPrefix,    [](char16_t c) { return !In(kForbiddenList, c); }, u'\u4E2D'},
      {"allowed",    checks::detail::vector::AllowedPrefix,    [](char16_t c) { return !In(kForbiddenList, c); }, u'.'},
  };
  // clang-format on
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text(2 * kVectorBlock + 5, c.good);
    const bool vector = c.prefix(text) != 0;
    if (vector) {
      EXPECT_EQ(c.prefix(text), 2 * kVectorBlock);
    }
    int wrong = 0;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
      const auto unit = static_cast<char16_t>(u);
      const std::size_t expected = c.passes(unit) ? 2 * kVectorBlock : 0;
      for (std::size_t at : kPlaces) {
        text[at] = unit;
        const std::size_t got = c.prefix(text);
        wrong += got % kVectorBlock != 0 || got > expected || (vector && got != expected);
        text[at] = c.good;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(FastPaths, RangePrefixesMatchTheRangeForEveryUnit) {
  struct Range {
    char16_t first;
    char16_t last;
  };
  const Range ranges[] = {{0x4E00, 0x9FA5}, {0x0080, 0xFFFF}, {0x8000, 0x8000}, {0xFF01, 0xFFFF}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.first) + " to " + std::to_string(r.last));
    std::u16string text(2 * kVectorBlock, r.first);
    // Half ASCII for the count of AsciiOrRangePrefix.
    std::u16string mixed = text;
    for (std::size_t k = 0; k < mixed.size(); k += 2) mixed[k] = u'a';
    std::size_t inRange = 0;
    const bool vector = checks::detail::vector::RangePrefix(text, r.first, r.last) != 0;
    if (vector) {
      EXPECT_EQ(checks::detail::vector::AsciiOrRangePrefix(mixed, r.first, r.last, inRange), mixed.size());
      EXPECT_EQ(inRange, mixed.size() / 2);
    }
    int wrong = 0;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
      const auto unit = static_cast<char16_t>(u);
      const bool in = unit >= r.first && unit <= r.last;
      for (std::size_t at : kPlaces) {
        const std::size_t expected = in ? text.size() : 0;
        text[at] = unit;
        const std::size_t got = checks::detail::vector::RangePrefix(text, r.first, r.last);
        wrong += got % kVectorBlock != 0 || got > expected || (vector && got != expected);
        text[at] = r.first;
        // In the mixed text the unit replaces a unit in range (odd places) or
        // an ASCII one (even places).
        const std::size_t place = at | 1;
        const char16_t before = mixed[place];
        mixed[place] = unit;
        const bool passes = in || unit < 0x80;
        const std::size_t expectedMixed = passes ? mixed.size() : 0;
        const std::size_t got2 = checks::detail::vector::AsciiOrRangePrefix(mixed, r.first, r.last, inRange);
        wrong += got2 % kVectorBlock != 0 || got2 > expectedMixed || (vector && got2 != expectedMixed);
        if (got2 == mixed.size()) wrong += inRange != mixed.size() / 2 - (in ? 0 : 1);
        mixed[place] = before;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The checks' prefixes are the vector ones where the build has them (as
// VectorPathsBuilt says) and empty on the scalar paths, whatever the text.
TEST(FastPaths, ScalarPathsLeaveEveryUnitToTheScans) {
  const std::u16string digits(2 * kVectorBlock, u'7');
  const std::u16string wide(2 * kVectorBlock, u'\u4E2D');
  auto prefixes = [&] {
    std::size_t inRange = 0;
    return std::vector<std::size_t>{
        checks::detail::DigitPrefix(digits),
        checks::detail::IdentifierPrefix(digits),
        checks::detail::AllowedPrefix(digits),
        checks::detail::RangePrefix(wide, 0x4E00, 0x9FA5),
        checks::detail::AsciiOrRangePrefix(wide, 0x4E00, 0x9FA5, inRange),
    };
  };
  const std::size_t vectorPrefix = platform::VectorPathsBuilt() ? digits.size() : 0;
  EXPECT_EQ(prefixes(), std::vector<std::size_t>(5, vectorPrefix)) << "vector paths";
  platform::UseScalarPaths(true);
  EXPECT_EQ(prefixes(), std::vector<std::size_t>(5, 0)) << "scalar paths";
  platform::UseScalarPaths(false);
}

// The count of units in range stays exact past the points where its vector
// lanes are summed up (every 4096 blocks).
TEST(FastPaths, CountInRangeOverAVeryLongText) {
  std::u16string text(9000 * kVectorBlock, u'\u4E2D');
  for (std::size_t k = 0; k < text.size(); k += 4) text[k] = u'x';
  std::size_t inRange = 0;
  const std::size_t got = checks::detail::vector::AsciiOrRangePrefix(text, 0x4E00, 0x9FA5, inRange);
  if (got != 0) {
    EXPECT_EQ(got, text.size());
    EXPECT_EQ(inRange, text.size() / 4 * 3);
  }
}

// chkcn and ChkLen on long texts with one unit replaced, against the codes
// of the table, under code pages with and without double-byte characters.
TEST(FastPaths, DoubleByteChecksMatchTheCodeTableForEveryUnit) {
  for (unsigned page : {936u, 932u, 950u, 1252u}) {
    ScopedCodePage scoped(page);
    ASSERT_TRUE(scoped.Ok()) << page;
    SCOPED_TRACE("code page " + std::to_string(page));
    const std::int16_t* codes = platform::AnsiCodeTable();
    auto weight = [&](char16_t c) { return static_cast<std::uint16_t>(codes[c]) > 255 ? 2 : 1; };
    // A background of one unit with a negative code (when there is one) or
    // ASCII, both in long texts; the replaced unit stands inside, so Trim
    // never removes it.
    char16_t wide = u'a';
    for (std::uint32_t u = 0x4E00; u <= 0xFFFF; ++u) {
      if (codes[u] < 0) {
        wide = static_cast<char16_t>(u);
        break;
      }
    }
    int wrong = 0;
    for (char16_t background : {wide, u'a'}) {
      std::u16string text(3 * kVectorBlock + 7, background);
      const int base = static_cast<int>(text.size() - 1) * weight(background);
      const bool backgroundNegative = codes[background] < 0;
      for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        for (std::size_t at : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{70}}) {
          text[at] = unit;
          Variant arg = Text(text);
          wrong += Call(chkcn, arg.Raw()) != (backgroundNegative && codes[unit] < 0 ? kTrue : kFalse);
          wrong += Call(ChkLen, arg.Raw(), VT_I2) != Count(base + weight(unit));
          text[at] = background;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace vexlo::test
