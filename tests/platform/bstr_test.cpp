// The BSTR layout callers rely on: a 32-bit byte length before the first
// unit, a 16-bit terminator after the last, and a null BSTR as the empty text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "vexlo/platform/com.h"

namespace {

using vexlo::platform::AsOle;
using vexlo::platform::AsU16;
using vexlo::platform::View;

// Reads the four bytes that lie just before the pointer, so b must not be null.
std::uint32_t BytePrefix(BSTR b) {
  std::uint32_t len;
  std::memcpy(&len, reinterpret_cast<const char*>(b) - sizeof len, sizeof len);
  return len;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  struct Case {
    std::u16string_view text;
  } const cases[] = {
      {u""},
      {u"a"},
      {u"abc"},
      {std::u16string_view(u"a\0b", 3)},  // an embedded NUL counts
      {u"\u4E2D\u6587"},
  };
  for (const auto& c : cases) {
    BSTR b = SysAllocStringLen(AsOle(c.text.data()), static_cast<UINT>(c.text.size()));
    ASSERT_NE(b, nullptr);
    // The prefix counts bytes and leaves out the terminator: "abc" gives 6, and so does "a\0b".
    EXPECT_EQ(BytePrefix(b), c.text.size() * 2);
    EXPECT_EQ(SysStringLen(b), c.text.size());
    EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
    EXPECT_EQ(b[c.text.size()], 0);
    EXPECT_EQ(View(b), c.text);
    SysFreeString(b);
  }
}

// Three bytes hold one whole unit, so the unit length rounds down to 1. The terminator still takes
// two bytes, at offsets 3 and 4, right after the last byte and not on a unit boundary.
TEST(Bstr, OddByteLengthKeepsAWholeTerminator) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BytePrefix(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(b);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0);
  SysFreeString(b);
}

TEST(Bstr, FromTerminatedTextStopsAtTheFirstNul) {
  // The literal has five units, but no length is passed, so the first NUL ends the text.
  BSTR b = SysAllocString(AsOle(u"ab\0cd"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(View(b), u"ab");
  SysFreeString(b);
}

TEST(Bstr, WithoutSourceIsZeroFilled) {
  // A null source with a length reserves that many units, unlike SysAllocString(nullptr), which
  // gives null.
  BSTR b = SysAllocStringLen(nullptr, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(View(b), std::u16string_view(u"\0\0", 2));
  SysFreeString(b);
}

TEST(Bstr, NullIsTheEmptyText) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_TRUE(View(nullptr).empty());
  SysFreeString(nullptr);
}

TEST(Bstr, LengthBeyondTheByteCountFailsWithoutCrashing) {
  constexpr UINT kMax = std::numeric_limits<UINT>::max();
  EXPECT_EQ(SysAllocStringLen(nullptr, kMax), nullptr);
  // 2147483647 units are 4294967294 bytes, which still fits the prefix; adding 4 bytes of prefix
  // and 2 of terminator goes past 32 bits. A size that wrapped round would allocate a tiny block.
  EXPECT_EQ(SysAllocStringLen(nullptr, kMax / 2), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, kMax), nullptr);
}

}  // namespace
