// The host's log: a line is one line, whatever a client or a page put in it,
// and what it quotes of them is bounded.
#include "vexlo/server/http/log.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo::server {
namespace {

TEST(Log, ControlBytesAndBrokenTextAreShownEscaped) {
  struct Row {
    std::string_view line, shown;
  } rows[] = {
      {"GET /a.asp 200", "GET /a.asp 200"},
      // A forged second line, as a decoded path or a page's error can carry it.
      {"/x:\r\n2027-01-01T00:00:00.000Z 6.6.6.6:1 \"GET /\" 200",
       "/x:\\x0D\\x0A2027-01-01T00:00:00.000Z 6.6.6.6:1 \"GET /\" 200"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {std::string_view("a\0b\tc\x7F"
                        "d\x1F",
                        8),
       "a\\x00b\\x09c\\x7Fd\\x1F"},
      // Text stays text: Chinese, a no-break space (U+00A0), an emoji.
      {"视频 \xC2\xA0 \xF0\x9F\x8E\xAC", "视频 \xC2\xA0 \xF0\x9F\x8E\xAC"},
      // The C1 controls: U+009B is a CSI to many terminals, as ESC [ is.
      {"\xC2\x9B"
       "2J \xC2\x80\xC2\x9F",
       "\\xC2\\x9B2J \\xC2\\x80\\xC2\\x9F"},
      // Bytes of no well-formed sequence: alone, cut short, overlong, a surrogate.
      {"\x9B"
       "2J \xE8\xA7 \xC0\xAF \xED\xA0\x80",
       "\\x9B2J \\xE8\\xA7 \\xC0\\xAF \\xED\\xA0\\x80"},
      {"\xE8", "\\xE8"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(LogText(row.line), row.shown) << row.shown;
}

TEST(Log, WritesOneLineWhateverTheTextHolds) {
  testing::internal::CaptureStderr();
  Log("first\nsecond\r\nthird");
  std::string written = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
  EXPECT_NE(written.find(" first\\x0Asecond\\x0D\\x0Athird\n"), std::string::npos) << written;
}

TEST(Log, QuotesAreBoundedAndCutBetweenCharacters) {
  EXPECT_EQ(LogQuote(""), "");
  std::string fits(kLogQuoteBytes, 'a');
  EXPECT_EQ(LogQuote(fits), fits);
  std::string over = fits + "b";
  EXPECT_EQ(LogQuote(over), fits + "...(" + std::to_string(kLogQuoteBytes + 1) + " bytes, cut)");
  // A three-byte character across the bound is left out whole.
  std::string chinese = std::string(kLogQuoteBytes - 1, 'a') + "视频";
  EXPECT_EQ(LogQuote(chinese),
            std::string(kLogQuoteBytes - 1, 'a') + "...(" + std::to_string(chinese.size()) + " bytes, cut)");
  std::string huge(40000, '/');
  EXPECT_LT(LogQuote(huge).size(), kLogQuoteBytes + 32);
}

}  // namespace
}  // namespace vexlo::server
