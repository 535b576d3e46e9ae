// The checks and formatbody's line breaks on their vector paths and on their
// scalar paths, which are the reference, over the same inputs: texts that
// put one unit of interest at the edges of the vector blocks, of the pieces
// the double-byte count takes, and of the line-break search's steps; random
// texts of every short length; and a table of the limits. Both paths must
// give the same findings and the same results, in every code page tried.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/generate/generate.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/vector_paths.h"

namespace vexlo::test {
namespace {

using generate::formatbody;

// What each check and formatbody make of one text.
struct Results {
  IdFault idFault = IdFault::kNone;
  std::size_t idAt = kNoUnit;
  std::size_t forbiddenAt = kNoUnit;
  std::size_t nonDigitAt = kNoUnit;
  CnFault cnFault = CnFault::kNone;
  std::size_t cnAt = kNoUnit;
  Outcome id, str, num, cn, len;
  std::u16string trimmed;  // what ChkLen assigned to its argument
  std::u16string tagged;   // formatbody's result

  // The name of the first result that differs, or nullptr.
  const char* Differs(const Results& o) const {
    if (idFault != o.idFault || idAt != o.idAt) return "FindIdFault";
    if (forbiddenAt != o.forbiddenAt) return "FindForbidden";
    if (nonDigitAt != o.nonDigitAt) return "FindNonDigit";
    if (cnFault != o.cnFault || cnAt != o.cnAt) return "FindCnFault";
    if (id != o.id) return "ChkID";
    if (str != o.str) return "ChkStr";
    if (num != o.num) return "ChkNum";
    if (cn != o.cn) return "chkcn";
    if (len != o.len || trimmed != o.trimmed) return "ChkLen";
    if (tagged != o.tagged) return "formatbody";
    return nullptr;
  }
};

class VectorAgainstScalar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::VectorPathsBuilt())
      GTEST_SKIP() << "this build has no vector paths (VEXLO_VECTOR off, or no SSE2): the scalar paths are all it has";
  }
  void TearDown() override {
    platform::UseScalarPaths(false);
    EXPECT_TRUE(page_.Balanced()) << page_.Report();
  }

  Results On(bool scalar, const std::u16string& text) {
    platform::UseScalarPaths(scalar);
    Results r;
    const IdFinding id = FindIdFault(text);
    r.idFault = id.fault;
    r.idAt = id.at;
    r.forbiddenAt = FindForbidden(text);
    r.nonDigitAt = FindNonDigit(text);
    Variant arg = Text(text);
    const CnFinding cn = FindCnFault(arg.Raw());
    r.cnFault = cn.fault;
    r.cnAt = cn.at;
    r.id = Call(ChkID, arg.Raw());
    r.str = Call(ChkStr, arg.Raw());
    r.num = Call(ChkNum, arg.Raw());
    r.cn = Call(chkcn, arg.Raw());
    Variant len = Text(text);
    r.len = Call(ChkLen, len.Raw(), VT_I2);
    r.trimmed = Held(len.Raw());
    // formatbody on texts with a CR only: in the others there is no line
    // break to find, and the host's encoder would take most of the time.
    if (text.find(u'\r') != std::u16string::npos) {
      Variant body = Text(text);
      Variant tagged = formatbody(page_.Server(), body.Raw());
      r.tagged = Held(tagged.Raw());
    }
    platform::UseScalarPaths(false);
    return r;
  }

  // Counts the texts on which the two paths differ; the first is reported.
  void Compare(const std::u16string& text) {
    const Results vector = On(false, text);
    const Results scalar = On(true, text);
    if (const char* what = vector.Differs(scalar)) {
      if (differ_++ == 0) ADD_FAILURE() << what << " differs on " << Describe(Text(text).Raw());
    }
    ++compared_;
  }

  pageobjects::SimPage page_;
  int differ_ = 0;
  int compared_ = 0;
};

// Code pages with double-byte characters (and a long run of negative codes
// for the vector path of chkcn and ChkLen), and one without.
constexpr unsigned kCodePages[] = {936u, 950u, 1252u};

// Units on both sides of every range the vector tests make: the sets'
// edges, the forbidden units, the packing's saturation points, the
// ideographs' run, the line-break units and one unit single-byte in 936.
constexpr char16_t kUnits[] = {
    u'0',      u'9',      u'/',      u':',      u'A',      u'Z',      u'[',      u'a',      u'z',
    u'{',      u'_',      u'`',      u'^',      u'~',      u'@',      u' ',      u'+',      u',',
    u'-',      u'.',      u'\r',     u'\n',     u'\x10',   u'\x7F',   u'\x80',   u'\xE1',   u'\xE9',
    u'\u4E00', u'\u4E2D', u'\u9FA5', u'\u9FA6', u'\u8000', u'\uFF01', u'\uFF81', u'\uFFE1', u'\uFFFF',
};

// Backgrounds that pass some vector test (digits pass all three sets), so
// that the vector paths run up to the replaced unit: ASCII and ideographs
// apart and mixed, for the double-byte count.
constexpr std::u16string_view kBackgrounds[] = {u"7", u"q", u".", u"\u4E2D", u"a\u4E2D"};

TEST_F(VectorAgainstScalar, OneUnitAtTheEdgesOfBlocks) {
  for (unsigned page : kCodePages) {
    ScopedCodePage scoped(page);
    ASSERT_TRUE(scoped.Ok()) << page;
    for (std::u16string_view background : kBackgrounds) {
      // Only chkcn and ChkLen read the code page, and their vector paths
      // run on ideographs.
      if (page != 936 && background.find(u'\u4E2D') == std::u16string_view::npos) continue;
      // Lengths at the ends of one and two blocks of 32 and past a piece of
      // 1024 units.
      for (std::size_t length : {31u, 32u, 33u, 64u, 65u, 1057u}) {
        std::u16string text = Repeat(background, length).substr(0, length);
        std::vector<std::size_t> places = {0, 1, 15, 16, 17, 31, 32, 33, length - 2, length - 1};
        if (length > 1024) places = {0, 31, 32, 1023, 1024, 1025, length - 1};
        for (std::size_t at : places) {
          if (at >= length) continue;
          const char16_t before = text[at];
          for (char16_t unit : kUnits) {
            text[at] = unit;
            Compare(text);
          }
          text[at] = before;
        }
        Compare(text);
      }
    }
  }
  EXPECT_EQ(differ_, 0) << "of " << compared_ << " texts";
}

// Texts of every length up to three blocks from a few units that decide the
// checks and the line breaks, so that CR LF pairs, underscores and
// single-byte units fall at every place and next to each other.
TEST_F(VectorAgainstScalar, RandomTextsOfEveryShortLength) {
  const char16_t alphabet[] = {u'a', u'0', u'_', u'\r', u'\n', u'\u4E2D', u'\u4E2D', u'-'};
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  ScopedCodePage scoped(936);
  ASSERT_TRUE(scoped.Ok());
  for (std::size_t length = 0; length <= 3 * 32 + 1; ++length) {
    for (int round = 0; round < 12; ++round) {
      std::u16string text(length, u'a');
      // Mostly one unit, so that whole blocks pass and the vector paths run.
      for (char16_t& c : text) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto pick = static_cast<unsigned>(state >> 58);  // 0 to 63
        c = pick < 8 ? alphabet[pick] : alphabet[round % 2 == 0 ? 0 : 5];
      }
      Compare(text);
    }
  }
  EXPECT_EQ(differ_, 0) << "of " << compared_ << " texts";
}

// The limits: blank texts, spaces that ChkLen trims, the longest text and
// the largest count ChkLen takes and one past each, with double-byte
// weights whose sum crosses 32767 in the vector pieces.
TEST_F(VectorAgainstScalar, TheLimits) {
  const std::u16string wide(16383, u'\u4E2D');
  // clang-format off
  const std::u16string texts[] = {
      u"",
      u"    ",
      u"  " + Repeat(u"\u4E2D", 40) + u"  ",
      Repeat(u"7", 32766),
      Repeat(u"7", 32767),
      Repeat(u"7", 32768),
      wide + u"a",                // a count of 32767
      wide + u"\u4E2D",           // 32768: too large
      wide + u"\u4E2D" + u"ab",
      Repeat(u"\r\n", 600),
      u"_" + Repeat(u"a", 70),
      Repeat(u"a", 70) + u"_",
  };
  // clang-format on
  for (unsigned page : kCodePages) {
    ScopedCodePage scoped(page);
    ASSERT_TRUE(scoped.Ok()) << page;
    for (const std::u16string& text : texts) Compare(text);
  }
  EXPECT_EQ(differ_, 0) << "of " << compared_ << " texts";
}

}  // namespace
}  // namespace vexlo::test
