// The line-break search beside the plain one: the same positions for every
// text of CR, LF and other units up to a length past two vector steps, from
// every start, and formatbody on long texts with breaks at every place.

#include "vexlo/generate/line_breaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/sim.h"

namespace vexlo::test {
namespace {

using generate::formatbody;
using generate::detail::FindLineBreakPlain;
using generate::detail::vector::FindLineBreak;

TEST(LineBreaks, SameAsThePlainSearchFromEveryStart) {
  const char16_t alphabet[] = {u'a', u'\r', u'\n', u'\u0D0A'};
  std::uint64_t state = 0x5eed;
  int wrong = 0;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 300; ++round) {
      std::u16string text(length, u'a');
      for (char16_t& c : text) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        c = alphabet[(state >> 33) % 4];
      }
      for (std::size_t from = 0; from <= length + 1; ++from)
        wrong += FindLineBreak(text, from) != FindLineBreakPlain(text, from);
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LineBreaks, OnePairAtEveryPlace) {
  int wrong = 0;
  for (std::size_t length : {2u, 16u, 17u, 18u, 33u, 64u, 100u}) {
    for (std::size_t at = 0; at + 1 < length; ++at) {
      std::u16string text(length, u'x');
      text[at] = u'\r';
      text[at + 1] = u'\n';
      wrong += FindLineBreak(text, 0) != at;
      wrong += FindLineBreak(text, at + 1) != std::u16string_view::npos;
      // A CR alone, an LF alone and LF CR are not line breaks.
      text[at + 1] = u'\r';
      text[at] = u'\n';
      wrong += FindLineBreak(text, 0) != std::u16string_view::npos;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LineBreaks, FormatbodyTagsEveryBreakOfALongText) {
  pageobjects::SimPage page;
  for (std::size_t at = 0; at + 2 <= 70; ++at) {
    std::u16string text(70, u'z');
    text.replace(at, 2, u"\r\n");
    Variant arg = Variant::Text(text);
    Variant result = formatbody(page.Server(), arg.Raw());
    std::u16string expected = text;
    expected.replace(at, 2, u"<br />");
    ASSERT_EQ(result.Raw().vt, VT_BSTR);
    EXPECT_EQ(platform::View(result.Raw().bstrVal), expected) << "break at " << at;
  }
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

}  // namespace
}  // namespace vexlo::test
