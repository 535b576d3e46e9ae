/*
 * Checks which characters ChkID, ChkStr and ChkNum accept, with a verdict of -1 or 0, or an error
 * number when the argument has no usable text. A table covers the kinds of argument, then every
 * UTF-16 code unit is tried alone against plain reference sets, and longer texts place one bad
 * unit at each position. The last tests cover the underscore rule of ChkID and an object whose
 * default value cannot be read. Each call goes through the shared Call helper, which turns a
 * thrown error into an Outcome that can be compared.
 */
#include <string>
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"

namespace vexlo::test {
namespace {

// One argument with the outcomes of ChkID, ChkStr and ChkNum, in that order.
struct Row {
  Variant arg;
  Outcome id;
  Outcome str;
  Outcome num;
};

// Values that are not text are judged by their text form: 2.5 contains a point, which only ChkStr
// accepts, and -5 contains a minus sign, which none of the three accepts. Empty passes like an
// empty text, whereas Null and arrays raise errors instead of giving a verdict. Objects are judged
// by their default value.
TEST(CharsetChecks, VerdictPerArgument) {
  // clang-format off
  const std::vector<Row> rows = {
      {Text(u""),                      kTrue,      kTrue,      kTrue},
      {Variant(),                      kTrue,      kTrue,      kTrue},
      {Variant::Null(),                Fails(ErrorNumber::kInvalidNull),  Fails(ErrorNumber::kInvalidNull),  Fails(ErrorNumber::kInvalidNull)},
      {Array(),                        Fails(ErrorNumber::kTypeMismatch),  Fails(ErrorNumber::kTypeMismatch),  Fails(ErrorNumber::kTypeMismatch)},
      {Text(u"abc_123"),               kTrue,      kTrue,      kFalse},
      {Text(u"_abc"),                  kFalse,     kTrue,      kFalse},
      {Text(u"abc_"),                  kFalse,     kTrue,      kFalse},
      {Text(u"_"),                     kFalse,     kTrue,      kFalse},
      {Text(u"a_b"),                   kTrue,      kTrue,      kFalse},
      {Text(u"ABC"),                   kTrue,      kTrue,      kFalse},
      {Text(u"zZ09"),                  kTrue,      kTrue,      kFalse},
      {Text(u"007"),                   kTrue,      kTrue,      kTrue},
      {Text(u"a-b"),                   kFalse,     kFalse,     kFalse},
      {Text(u"a.b"),                   kFalse,     kTrue,      kFalse},
      {Text(u"a b"),                   kFalse,     kFalse,     kFalse},
      {Text(u"a\tb"),                  kFalse,     kTrue,      kFalse},
      {Text(u"a,b/c\\d[e]{f}|g"),      kFalse,     kTrue,      kFalse},
      {Text(u"@"),                     kFalse,     kFalse,     kFalse},
      {Text(u"9/"),                    kFalse,     kTrue,      kFalse},
      {Text(u"9:"),                    kFalse,     kFalse,     kFalse},
      {Variant::I2(123),               kTrue,      kTrue,      kTrue},
      {Variant::I2(-5),                kFalse,     kFalse,     kFalse},
      {Variant::R8(2.5),               kFalse,     kTrue,      kFalse},
      {Text(u"\u4E2D\u6587"),          kFalse,     kTrue,      kFalse},
      {Text(u"\uFF11\uFF12\uFF13"),    kFalse,     kTrue,      kFalse},
      {Text(u"\uFFE15"),               kFalse,     kFalse,     kFalse},
      {Text(u"\uFF045"),               kFalse,     kTrue,      kFalse},
      {Text(u"\u3000"),                kFalse,     kTrue,      kFalse},
      {Text(u"\U0001F600"),            kFalse,     kTrue,      kFalse},
      {ObjectOf(Text(u"abc_123")),     kTrue,      kTrue,      kFalse},
      {ObjectOf(Variant::I2(42)),      kTrue,      kTrue,      kTrue},
      {ObjectOf(Variant::Null()),      Fails(ErrorNumber::kInvalidNull),  Fails(ErrorNumber::kInvalidNull),  Fails(ErrorNumber::kInvalidNull)},
  };
  // clang-format on
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(row.arg));
    // Taken before the three calls and compared after them, so a change made by any of them shows
    // up.
    Snapshot before(row.arg);
    EXPECT_EQ(Call(ChkID, row.arg.Raw()), row.id);
    EXPECT_EQ(Call(ChkStr, row.arg.Raw()), row.str);
    EXPECT_EQ(Call(ChkNum, row.arg.Raw()), row.num);
    EXPECT_TRUE(before.Same(row.arg.Raw()));
  }
}

// Every single code unit against the sets as the page code lists them,
// InStr(1, set, c) > 0 deciding membership.
TEST(CharsetChecks, EveryCodeUnitAlone) {
  // The underscore belongs to the set, but as a text of its own it is both first and last
  // character, which ChkID rejects. That is why the expectation below excludes it.
  const std::u16string_view identifier = u"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  // Some characters occur more than once; this does not matter, since only membership is asked.
  const std::u16string_view forbidden = u"$!-<>?#^%@~`&*();:+='\"\uFFE1?    ";
  const std::u16string_view digits = u"0123456789";
  auto in = [](std::u16string_view set, char16_t c) { return set.find(c) != std::u16string_view::npos; };
  // Mismatches are counted and checked once at the end, in place of 196,608 separate expectations.
  int wrong = 0;
  // The counter is wider than a code unit on purpose: a char16_t would wrap from 0xFFFF to 0 and
  // the loop would never end.
  for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    // The view has an explicit length of one, so code unit 0 is passed as a character and not
    // taken as a terminator. Lone surrogates are covered as well.
    Variant arg = Text(std::u16string_view(&c, 1));
    // Each comparison adds 1 when the verdict differs from the expected one and 0 otherwise.
    wrong += Call(ChkID, arg.Raw()) != (in(identifier, c) && c != u'_' ? kTrue : kFalse);
    wrong += Call(ChkStr, arg.Raw()) != (in(forbidden, c) ? kFalse : kTrue);
    wrong += Call(ChkNum, arg.Raw()) != (in(digits, c) ? kTrue : kFalse);
  }
  EXPECT_EQ(wrong, 0);
}

// Long texts are scanned in blocks: one bad unit must be found wherever it
// stands, and a text without one must pass, at every length around a block.
TEST(CharsetChecks, OneBadUnitAnywhereInALongText) {
  // A check with one unit it accepts and one it rejects; the bad unit is either ASCII or outside
  // it, so that both ways of failing are tried.
  struct Case {
    Variant (*check)(const VARIANT&);
    char16_t good;
    char16_t bad;
  };
  // clang-format off
  const Case cases[] = {
      {ChkID,  u'a', u'.'},
      {ChkID,  u'Z', u'\u4E2D'},
      {ChkStr, u'a', u'\uFFE1'},
      {ChkStr, u'.', u' '},
      {ChkNum, u'7', u'a'},
      {ChkNum, u'0', u'\uFF10'},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The lengths lie just below, at and just above 32 and 64, where a block ends and a remainder
    // begins. They add up to 1,389, so each case tries that many positions.
    for (std::size_t length : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 1000u}) {
      std::u16string text(length, c.good);
      Variant all = Text(text);
      EXPECT_EQ(Call(c.check, all.Raw()), kTrue) << "length " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::u16string one = text;
        one[at] = c.bad;
        Variant arg = Text(one);
        // Stops at the first failure, which would otherwise repeat for many positions.
        ASSERT_EQ(Call(c.check, arg.Raw()), kFalse) << "length " << length << " bad at " << at;
      }
    }
  }
}

// The underscore test looks at the ends of the whole text only.
TEST(CharsetChecks, UnderscoreAtTheEndsOfALongIdentifier) {
  std::u16string text(100, u'a');
  // An underscore inside is allowed even far from both ends; moving on to the last position, index
  // 99, turns the verdict around.
  text[50] = u'_';
  Variant inside = Text(text);
  EXPECT_EQ(Call(ChkID, inside.Raw()), kTrue);
  text.back() = u'_';
  Variant atEnd = Text(text);
  EXPECT_EQ(Call(ChkID, atEnd.Raw()), kFalse);
}

TEST(CharsetChecks, FailingObjectReadEndsTheCall) {
  Variant arg = FailingObject();
  // The object's own status comes out as the error number, and all three checks must report it,
  // not a false verdict.
  for (auto check : {ChkID, ChkStr, ChkNum}) EXPECT_EQ(Call(check, arg.Raw()), Fails(ErrorNumber{E_FAIL}));
}

}  // namespace
}  // namespace vexlo::test
