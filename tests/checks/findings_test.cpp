// What decided a check: the unit and the rule the verdict comes from, also
// past the vector prefixes (a fault after a few blocks of passing units).
#include "vexlo/checks/findings.h"

#include <gtest/gtest.h>

#include <string>

#include "check_support.h"
#include "vexlo/checks/checks.h"

namespace vexlo::test {
namespace {

// Text of n passing units, then the tail.
std::u16string After(std::size_t n, char16_t unit, std::u16string_view tail) {
  // The tail starts at index n, so After(100, u'7', u".") puts the full stop at 100, behind 100
  // passing digits. The view points at the parameter itself, which outlives the copy made from it.
  return Repeat(std::u16string_view(&unit, 1), n) + std::u16string(tail);
}

// One text goes through three finders whose sets differ, so a row can pass one and fail another.
// In "a.b,c$" the full stop at 1 is outside the identifier set, the first forbidden unit is the $
// at 5, and the first non-digit is the a at 0.
TEST(FindingsTest, CharacterSets) {
  struct Row {
    std::u16string text;
    // A unit outside the set is reported ahead of an underscore at the end: "-a_" gives
    // kOutsideSet at 0, not kUnderscoreAtEnd at 2.
    IdFinding id;
    std::size_t forbidden;
    std::size_t nonDigit;
  };
  // clang-format off
  const Row rows[] = {
      {u"",              {},                                kNoUnit, kNoUnit},
      {u"abc_123",       {},                                kNoUnit, 0},
      {u"007",           {},                                kNoUnit, kNoUnit},
      {u"_a",            {IdFault::kUnderscoreAtStart, 0},  kNoUnit, 0},
      {u"a_",            {IdFault::kUnderscoreAtEnd, 1},    kNoUnit, 0},
      {u"-a_",           {IdFault::kOutsideSet, 0},         0,       0},
      {u"a b",           {IdFault::kOutsideSet, 1},         1,       0},
      {u"12\u3000",      {IdFault::kOutsideSet, 2},         kNoUnit, 2},
      {u"a.b,c$",        {IdFault::kOutsideSet, 1},         5,       0},
      {After(100, u'7', u"."),  {IdFault::kOutsideSet, 100}, kNoUnit, 100},
      {After(100, u'7', u"\uFFE1"), {IdFault::kOutsideSet, 100}, 100, 100},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "text of " << row.text.size() << " units");
    const IdFinding id = FindIdFault(row.text);
    EXPECT_EQ(id.fault, row.id.fault);
    EXPECT_EQ(id.at, row.id.at);
    EXPECT_EQ(FindForbidden(row.text), row.forbidden);
    EXPECT_EQ(FindNonDigit(row.text), row.nonDigit);
    // The methods answer from the same findings.
    Variant text = Text(row.text);
    EXPECT_EQ(ChkID(text.Raw()).Raw().boolVal == VARIANT_TRUE, row.id.fault == IdFault::kNone);
    EXPECT_EQ(ChkStr(text.Raw()).Raw().boolVal == VARIANT_TRUE, row.forbidden == kNoUnit);
    EXPECT_EQ(ChkNum(text.Raw()).Raw().boolVal == VARIANT_TRUE, row.nonDigit == kNoUnit);
  }
}

TEST(FindingsTest, EmailRules) {
  struct Row {
    std::u16string address;
    EmailFault fault;
    std::size_t at;
  };
  // clang-format off
  const Row rows[] = {
      {u"a.b@c.cn",     EmailFault::kNone,            kNoUnit},
      {u"ab.cn",        EmailFault::kNoAt,            kNoUnit},
      {u"a@b@c.cn",     EmailFault::kSecondAt,        3},
      {u"@c.cn",        EmailFault::kEmptyLocal,      0},
      {u"a+b@c.cn",     EmailFault::kLocalCharacter,  1},
      {u".a@c.cn",      EmailFault::kLocalDot,        0},
      {u"a.@c.cn",      EmailFault::kLocalDot,        1},
      {u"a@",           EmailFault::kEmptyDomain,     2},
      {u"a@c\u3000.cn", EmailFault::kDomainCharacter, 3},
      {u"a@c.cn.",      EmailFault::kDomainDot,       6},
      {u"a@localhost",  EmailFault::kNoDomainDot,     kNoUnit},
      {u"a@b.info",     EmailFault::kTopLabel,        3},
      {u"a..b@c.cn",    EmailFault::kDoubleDot,       1},
      {u"a@c..cn",      EmailFault::kDoubleDot,       3},
  };
  // clang-format on
  for (const Row& row : rows) {
    const EmailFinding f = FindEmailFault(row.address);
    EXPECT_EQ(f.fault, row.fault) << testing::PrintToString(std::u16string(row.address).size());
    EXPECT_EQ(f.at, row.at);
    Variant address = Text(row.address);
    EXPECT_EQ(ChkEmail(address.Raw()).Raw().boolVal == VARIANT_TRUE, row.fault == EmailFault::kNone);
  }
}

TEST(FindingsTest, DoubleByteAndWeights) {
  // Under the default code page 936.
  struct Row {
    Variant para;
    CnFault fault;
    // Among these rows only kSingleByte names a unit; the other faults concern the value as a
    // whole, such as a text of blanks or a Null.
    std::size_t at;
  };
  // clang-format off
  Row rows[] = {
      {Text(u"张三"),                     CnFault::kNone,       kNoUnit},
      {Text(u"张 三"),                    CnFault::kSingleByte, 1},
      {Text(After(100, u'中', u"a")),     CnFault::kSingleByte, 100},
      {Text(u"  "),                       CnFault::kBlank,      kNoUnit},
      {Variant::Null(),                   CnFault::kNull,       kNoUnit},
      {Array(),                           CnFault::kNoText,     kNoUnit},
      {ObjectOf(Variant::Null()),         CnFault::kNullText,   kNoUnit},
      {Text(Repeat(u"中", 32768)),        CnFault::kTooLong,    kNoUnit},
  };
  // clang-format on
  for (Row& row : rows) {
    const CnFinding f = FindCnFault(row.para.Raw());
    EXPECT_EQ(f.fault, row.fault);
    EXPECT_EQ(f.at, row.at);
    EXPECT_EQ(chkcn(row.para.Raw()).Raw().boolVal == VARIANT_TRUE, row.fault == CnFault::kNone);
  }
  // The finding keeps the error number of the failed reading, although chkcn itself returns a
  // value for the same array in the loop above.
  EXPECT_EQ(FindCnFault(Array().Raw()).error, ErrorNumber::kTypeMismatch);
  EXPECT_EQ(UnitWeight(u'a'), 1);
  EXPECT_EQ(UnitWeight(u'张'), 2);
  EXPECT_EQ(UnitWeight(u'\u3000'), 2);
}

TEST(FindingsTest, Conversions) {
  ConversionFinding b = BoolConversion(Text(u"1.5").Raw());
  EXPECT_TRUE(b.converted);
  EXPECT_EQ(b.value.Raw().vt, VT_BOOL);
  EXPECT_EQ(b.value.Raw().boolVal, VARIANT_TRUE);
  b = BoolConversion(Text(u"yes").Raw());
  EXPECT_FALSE(b.converted);
  EXPECT_EQ(b.error, ErrorNumber::kTypeMismatch);
  // A failed conversion leaves the value VT_EMPTY, so converted has to be looked at before value
  // is used.
  EXPECT_EQ(b.value.Raw().vt, VT_EMPTY);
  ConversionFinding c = CurrencyConversion(Text(u"12.50").Raw());
  EXPECT_TRUE(c.converted);
  EXPECT_EQ(c.value.Raw().vt, VT_CY);
  // VT_CY holds an integer scaled by 10000: 12.50 * 10000 = 125000.
  EXPECT_EQ(c.value.Raw().cyVal.int64, 125000);
  // 1e20 scaled by 10000 is 1e24, past the 64-bit limit of about 9.2e18, hence the overflow.
  c = CurrencyConversion(Variant::R8(1e20).Raw());
  EXPECT_FALSE(c.converted);
  EXPECT_EQ(c.error, ErrorNumber::kOverflow);
  EXPECT_EQ(CurrencyConversion(Variant::Null().Raw()).error, ErrorNumber::kInvalidNull);
}

}  // namespace
}  // namespace vexlo::test
