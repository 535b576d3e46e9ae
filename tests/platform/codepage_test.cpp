// The code tables of the ANSI code page: the code of each unit converted
// alone, 63 where the code page has no character for it.
#include "vexlo/platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace {

namespace platform = vexlo::platform;

struct Row {
  char16_t unit;
  std::int16_t code;
};

void ExpectCodes(const std::int16_t* table, std::span<const Row> rows) {
  for (const Row& r : rows) EXPECT_EQ(table[r.unit], r.code) << "U+" << std::hex << std::uppercase << +r.unit;
}

// Every test starts and ends under the default code page.
class CodePage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::AnsiCodePage(), 936u); }
  void TearDown() override { ASSERT_TRUE(platform::SetAnsiCodePage(936)); }
};

TEST_F(CodePage, ChineseCodes) {
  const Row rows[] = {
      {u'\0', 0},           // 00
      {u'A', 65},           // 41
      {u'\x7F', 127},       // 7F
      {u'\u20AC', 128},     // 80: the euro is a single byte
      {u'\x80', 63},        // so U+0080 has none
      {u'\u4E2D', -10544},  // D6 D0
      {u'\uFF21', -23615},  // A3 C1
      {u'\u3000', -24159},  // A1 A1
      {u'\u00E9', -22362},  // A8 A6
      {u'\u00B7', -24156},  // A1 A4
      {u'\u2014', -24150},  // A1 AA
      {u'\uAC00', 63},      // Hangul: not in the code page
      {u'\uFFFD', 63},      // not in the code page
      {u'\uFFFF', 63},      // no character
      {0xD800, 63},         // first high surrogate, alone
      {0xDBFF, 63},         // last high surrogate
      {0xDC00, 63},         // first low surrogate
      {0xDFFF, 63},         // last low surrogate
      {u'\uE000', -21855},  // AA A1: first user-defined area
      {u'\uE233', -20482},  // AF FE
      {u'\uE234', -1887},   // F8 A1: second area
      {u'\uE4C5', -258},    // FE FE
      {u'\uE4C6', -24256},  // A1 40: third area
      {u'\uE504', -24194},  // A1 7E
      {u'\uE505', -24192},  // A1 80: 7F is no trail byte
      {u'\uE765', -22624},  // A7 A0
      {u'\uE766', -23893},  // A2 AB: a free place of a standard area
      {u'\uE864', -352},    // FE A0: the last private-use unit
      {u'\uE865', 63},      // after it
      {u'\uF8F5', 255},     // FF
  };
  ExpectCodes(platform::AnsiCodeTable(), rows);
}

TEST_F(CodePage, NoChineseCodeHasALeadByteBelow81) {
  const std::int16_t* table = platform::AnsiCodeTable();
  int doubleByte = 0;
  for (unsigned u = 0; u < 65536; ++u) {
    std::int16_t code = table[u];
    if (code >= 0) {
      EXPECT_LE(code, 255) << "U+" << std::hex << u;
      continue;
    }
    ++doubleByte;
    unsigned lead = static_cast<std::uint16_t>(code) >> 8, trail = static_cast<std::uint16_t>(code) & 0xFF;
    EXPECT_TRUE(lead >= 0x81 && lead <= 0xFE) << "U+" << std::hex << u << " lead " << lead;
    EXPECT_TRUE(trail >= 0x40 && trail != 0x7F && trail != 0xFF) << "U+" << std::hex << u << " trail " << trail;
  }
  // As many as Windows gives: 21,791 characters and 2,149 private-use units.
  EXPECT_EQ(doubleByte, 21791 + 2149);
}

TEST_F(CodePage, SwitchesToASingleByteCodePageAndBack) {
  const std::int16_t* chinese = platform::AnsiCodeTable();
  ASSERT_TRUE(platform::SetAnsiCodePage(1252));
  EXPECT_EQ(platform::AnsiCodePage(), 1252u);
  const std::int16_t* western = platform::AnsiCodeTable();
  const Row rows[] = {
      {u'A', 65},        // 41
      {u'\u00E9', 233},  // E9
      {u'\u20AC', 128},  // 80
      {u'\u0152', 140},  // 8C
      {u'\x81', 129},    // 81: free bytes pass through, as on Windows
      {u'\x80', 63},     // 80 is the euro
      {u'\u00FF', 255},  // FF
      {u'\u0100', 63},   // no look-alike letter
      {u'\u4E2D', 63},   // not in the code page
      {u'\u3000', 63},   // not in the code page
      {0xD800, 63},      // a surrogate alone
  };
  ExpectCodes(western, rows);
  for (unsigned u = 0; u < 65536; ++u) ASSERT_GE(western[u], 0) << "U+" << std::hex << u;
  ASSERT_TRUE(platform::SetAnsiCodePage(936));
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
  EXPECT_EQ(platform::AnsiCodeTable(), chinese);  // built once, kept
  EXPECT_EQ(platform::AnsiCodeTable()[0x4E2D], -10544);
}

TEST_F(CodePage, TablesByNumber) {
  EXPECT_EQ(platform::AnsiCodeTableFor(936), platform::AnsiCodeTable());
  const std::int16_t* western = platform::AnsiCodeTableFor(1252);
  ASSERT_NE(western, nullptr);
  EXPECT_EQ(western[0xE9], 233);
  EXPECT_EQ(platform::AnsiCodePage(), 936u) << "asking for a table does not switch";
  const std::int16_t* japanese = platform::AnsiCodeTableFor(932);
  ASSERT_NE(japanese, nullptr);
  EXPECT_EQ(japanese[0x3042], static_cast<std::int16_t>(0x82A0));  // hiragana a
}

TEST_F(CodePage, UnsupportedCodePageLeavesTheSettingAlone) {
  for (unsigned cp : {0u, 1u, 12345u, 65001u}) {
    EXPECT_EQ(platform::AnsiCodeTableFor(cp), nullptr) << cp;
    EXPECT_FALSE(platform::SetAnsiCodePage(cp)) << cp;
    EXPECT_EQ(platform::AnsiCodePage(), 936u);
  }
}

TEST_F(CodePage, ConcurrentFirstUseBuildsOneTable) {
  constexpr unsigned kCodePage = 1251;  // not used by another test
  std::vector<const std::int16_t*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = platform::AnsiCodeTableFor(kCodePage); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const std::int16_t* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0][0x0416], 198);  // Cyrillic Zhe
}

}  // namespace
