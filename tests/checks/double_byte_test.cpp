/*
 * Checks chkcn and ChkLen, whose results depend on how many bytes a character takes in the ANSI
 * code page. The fixture switches to page 936 for one test at a time, and separate tests use the
 * single-byte page 1252. chkcn gives a verdict and leaves its argument alone, whereas ChkLen
 * returns a byte count and writes the trimmed text back into the variable. The tests therefore
 * compare the variable after the call as well as the result, including its kind, references and
 * limits.
 */
#include <string>
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"

namespace vexlo::test {
namespace {

constexpr char16_t kZhong = u'\u4E2D';  // two bytes in code page 936
const std::u16string kZh = u"\u4E2D";

// The page is switched when the fixture is constructed, before SetUp, and restored when it is
// destroyed, so other tests see the old one.
class DoubleByte : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running under the wrong code page, where the
  // expected counts would not hold.
  void SetUp() override { ASSERT_TRUE(page_.Ok()); }
  ScopedCodePage page_{936};
};

struct CnRow {
  Variant arg;
  Outcome verdict;
};

// The verdict is true only if the text is not empty and each unit takes two bytes in page 936.
// U+00E9 does, so it passes although it is not Chinese; U+AC00 has no code there and fails. Length
// matters too: 32767 double-byte units pass and 32768 do not. Null, arrays and failing objects
// give false, not an error.
TEST_F(DoubleByte, ChkcnVerdictPerArgument) {
  // clang-format off
  const std::vector<CnRow> rows = {
      {Variant::Null(),                          kFalse},
      {Variant(),                                kFalse},
      {Text(u""),                                kFalse},
      {Text(u"   "),                             kFalse},
      {Text(u"\u4E2D\u6587"),                    kTrue},
      {Text(u"\u4E2Da"),                         kFalse},
      {Text(u" \u4E2D"),                         kFalse},
      {Text(u"\u4E2D "),                         kFalse},
      {Text(u"\u4E2D\u3000\u6587"),              kTrue},
      {Text(u"\uFF21\uFF22"),                    kTrue},
      {Text(u"\u00E9"),                          kTrue},
      {Text(u"\uAC00"),                          kFalse},
      {Text(u"\U0001F600"),                      kFalse},
      {Text(u"\u20AC"),                          kFalse},  // the euro sign is one byte in 936
      {Variant::I2(123),                         kFalse},
      {ObjectOf(Text(u"\u4E2D\u6587")),          kTrue},
      {ObjectOf(Variant::Null()),                kFalse},
      {FailingObject(),                          kFalse},
      {Array(),                                  kFalse},
      {Text(Repeat(kZh, 32767)),                 kTrue},
      {Text(Repeat(kZh, 32766) + u"a"),          kFalse},
      {Text(Repeat(kZh, 32768)),                 kFalse},
      {Text(Repeat(u" ", 40000)),                kFalse},
  };
  // clang-format on
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(rows[i].arg));
    // A copy, because chkcn receives the variable itself and the table row should stay as written.
    Variant var = rows[i].arg;  // the caller's variable
    Snapshot before(var.Raw());
    EXPECT_EQ(Call(chkcn, var.Raw()), rows[i].verdict);
    EXPECT_TRUE(before.Same(var.Raw()));
  }
}

// One unit of code 0 or more is found wherever it stands in a long text.
TEST_F(DoubleByte, ChkcnFindsOneSingleByteUnitAnywhere) {
  for (std::size_t length : {1u, 31u, 32u, 33u, 64u, 100u}) {
    std::u16string text(length, kZhong);
    for (std::size_t at = 0; at < length; ++at) {
      // Two ways to fail: a unit with a one-byte code, and one that page 936 cannot represent.
      for (char16_t bad : {u'a', u'\uAC00'}) {
        std::u16string one = text;
        one[at] = bad;
        Variant var = Text(one);
        ASSERT_EQ(Call(chkcn, var.Raw()), kFalse) << "length " << length << " at " << at;
      }
    }
  }
}

// The variable is left as it was, kind and reference included.
TEST_F(DoubleByte, ChkcnReadsThroughAReferenceAndLeavesIt) {
  Variant owner = Variant::Text(u"\u4E2D\u6587");
  BSTR& held = owner.Raw().bstrVal;
  VARIANT var{};
  var.vt = VT_BYREF | VT_BSTR;
  var.pbstrVal = &held;
  // The pointer is kept as well, so the test notices a text that was replaced by an equal copy.
  BSTR original = held;
  EXPECT_EQ(Call(chkcn, var), kTrue);
  EXPECT_EQ(var.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(var.pbstrVal, &held);
  EXPECT_EQ(held, original);
  EXPECT_EQ(platform::View(held), u"\u4E2D\u6587");
}

// Page 1252 has no two-byte codes, so even Chinese characters cannot satisfy the check.
TEST(DoubleByteSingleBytePage, ChkcnIsFalseForEveryText) {
  ScopedCodePage page(1252);
  ASSERT_TRUE(page.Ok());
  for (const char16_t* text : {u"\u4E2D\u6587", u"\u00E9", u"\uFF21", u"abc"}) {
    Variant var = Text(text);
    EXPECT_EQ(Call(chkcn, var.Raw()), kFalse) << Describe(var.Raw());
  }
}

// The variable before the call, the count or error, and what the variable must hold afterwards.
struct LenRow {
  Variant before;
  Outcome result;
  Variant after;
};

// Spaces at both ends are removed, but tabs and the ideographic space stay and count. Trimming is
// written back before counting, so even an overflow leaves the trimmed text behind, and a Null
// default value replaces its object. The count must fit 16 bits: 16383 double-byte units and one
// "a" give 32767 and pass, one more letter overflows. A text of 32767 units overflows as well,
// although its count alone would fit.
TEST_F(DoubleByte, ChkLenCountsAndWritesBack) {
  const std::u16string a32766 = Repeat(u"a", 32766);
  const std::u16string a32767 = Repeat(u"a", 32767);
  const std::u16string zh16383 = Repeat(kZh, 16383);
  const std::u16string zh16384 = Repeat(kZh, 16384);
  // clang-format off
  const std::vector<LenRow> rows = {
      {Variant(),                            Count(0),     Text(u"")},
      {Text(u""),                            Count(0),     Text(u"")},
      {Text(u"abc"),                         Count(3),     Text(u"abc")},
      {Text(u"  ab  "),                      Count(2),     Text(u"ab")},
      {Text(u"\u4E2D\u6587"),                Count(4),     Text(u"\u4E2D\u6587")},
      {Text(u"a\u4E2D"),                     Count(3),     Text(u"a\u4E2D")},
      {Text(u"\ta"),                         Count(2),     Text(u"\ta")},
      {Text(u"\u3000"),                      Count(2),     Text(u"\u3000")},
      {Text(u"\uAC00"),                      Count(1),     Text(u"\uAC00")},
      {Text(u"\U0001F600"),                  Count(2),     Text(u"\U0001F600")},
      {Text(u"\u00E9"),                      Count(2),     Text(u"\u00E9")},
      {Variant::I2(123),                     Count(3),     Text(u"123")},
      {Variant::I4(-5),                      Count(2),     Text(u"-5")},
      {ObjectOf(Text(u" ab ")),              Count(2),     Text(u"ab")},
      {Variant::Null(),                      Fails(ErrorNumber::kInvalidNull),    Variant::Null()},
      {ObjectOf(Variant::Null()),            Fails(ErrorNumber::kInvalidNull),    Variant::Null()},
      {Text(zh16383),                        Count(32766), Text(zh16383)},
      {Text(zh16383 + u"a"),                 Count(32767), Text(zh16383 + u"a")},
      {Text(zh16383 + u"ab"),                Fails(ErrorNumber::kOverflow),     Text(zh16383 + u"ab")},
      {Text(zh16384),                        Fails(ErrorNumber::kOverflow),     Text(zh16384)},
      {Text(u"  " + zh16384 + u" "),         Fails(ErrorNumber::kOverflow),     Text(zh16384)},
      {Text(u" " + a32766 + u" "),           Count(32766), Text(a32766)},
      {Text(a32767),                         Fails(ErrorNumber::kOverflow),     Text(a32767)},
      {Text(u" " + a32767 + u"  "),          Fails(ErrorNumber::kOverflow),     Text(a32767)},
      {Text(a32767 + u"a"),                  Fails(ErrorNumber::kOverflow),     Text(a32767 + u"a")},
  };
  // clang-format on
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LenRow& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(row.before));
    Variant var = row.before;
    // The count comes back as a 16-bit integer, so the expected kind is given in place of the
    // Boolean default.
    EXPECT_EQ(Call(ChkLen, var.Raw(), VT_I2), row.result);
    // Fatal on a mismatch, because the text may be read below only if the variable really holds
    // one.
    ASSERT_EQ(var.Raw().vt, row.after.Raw().vt);
    if (var.Raw().vt == VT_BSTR) {
      // Compared as a plain condition, so a failure prints the short description and not tens of
      // thousands of characters.
      EXPECT_TRUE(Held(var.Raw()) == Held(row.after.Raw())) << Describe(var.Raw());
    }
  }
}

// An argument without a text form fails before the assignment: the variable
// keeps the very value it held.
TEST_F(DoubleByte, ChkLenLeavesAnUnreadableVariableAlone) {
  struct Row {
    Variant before;
    ErrorNumber error;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {Array(),         ErrorNumber::kTypeMismatch},
      {FailingObject(), ErrorNumber{E_FAIL}},  // the object's own status
  };
  // clang-format on
  for (const Row& row : rows) {
    Variant var = row.before;
    // Unlike the overflow rows above, these fail while the text is being obtained, so there is
    // nothing to write back.
    Snapshot before(var.Raw());
    EXPECT_EQ(Call(ChkLen, var.Raw(), VT_I2), Fails(row.error));
    EXPECT_TRUE(before.Same(var.Raw())) << Describe(var.Raw());
  }
}

// The object reference in the variable is replaced by the text, and released.
TEST_F(DoubleByte, ChkLenReplacesAnObjectByItsText) {
  auto object = TestObject::Returning(Text(u"\u4E2D "));
  Variant var = Object(object);
  // Includes the reference held by the variable. Overwriting the variable must release exactly
  // that one, which leaves the fixed count one lower.
  ULONG held = object->References();
  EXPECT_EQ(Call(ChkLen, var.Raw(), VT_I2), Count(2));
  EXPECT_EQ(var.Raw().vt, VT_BSTR);
  EXPECT_EQ(Held(var.Raw()), u"\u4E2D");
  EXPECT_EQ(object->References(), held - 1);
}

// A variable that refers to a text is read through and replaced by the
// trimmed text; the text it referred to is not touched.
TEST_F(DoubleByte, ChkLenThroughAReference) {
  Variant owner = Variant::Text(u" ab ");
  BSTR& held = owner.Raw().bstrVal;
  VARIANT var{};
  var.vt = VT_BYREF | VT_BSTR;
  var.pbstrVal = &held;
  EXPECT_EQ(Call(ChkLen, var, VT_I2), Count(2));
  // The reference flag is gone: the variable now holds a text of its own, and the slot in owner
  // still has its spaces.
  EXPECT_EQ(var.vt, VT_BSTR);
  EXPECT_EQ(Held(var), u"ab");
  EXPECT_EQ(platform::View(held), u" ab ");
  // A plain VARIANT has no destructor, so the text that the call stored in it is handed to an
  // object that frees it.
  Variant written = Variant::Adopt(var);
}

// Counts across blocks: ASCII runs, double-byte runs and mixtures.
TEST_F(DoubleByte, ChkLenCountsLongMixedTexts) {
  // A unit and the number it adds to the count in page 936; U+AC00 has no code there and counts as
  // one.
  struct Piece {
    std::u16string_view unit;
    int weight;
  };
  const Piece pieces[] = {{u"a", 1}, {u"\u4E2D", 2}, {u"\uAC00", 1}, {u"\u00E9", 2}, {u"~", 1}, {u"\uFF21", 2}};
  for (std::size_t run : {1u, 7u, 31u, 32u, 33u, 95u}) {
    std::u16string text;
    int expected = 0;
    // Stops at 3000 units or just above. At most 3,094 units of weight two and the leading "x"
    // make 6,189, well within 16 bits.
    for (int round = 0; text.size() < 3000; ++round) {
      // Steps of five modulo six walk backwards through all six pieces, starting at a place set by
      // the run length. For a run of 7 the indices are 1, 0, 5, 4 and so on, so one-byte and
      // two-byte runs meet in different orders.
      const Piece& p = pieces[(static_cast<std::size_t>(round) * 5 + run) % std::size(pieces)];
      text += Repeat(p.unit, run);
      expected += p.weight * static_cast<int>(run);
    }
    // The leading "x" shifts the runs by one unit, so that runs of 32 do not line up with blocks
    // of 32. It also explains the extra one in the expected count.
    Variant var = Text(u"x" + text);
    EXPECT_EQ(Call(ChkLen, var.Raw(), VT_I2), Count(expected + 1)) << "run " << run;
  }
}

// The counterpart to the tests in page 936: there U+00E9 counts as two, here as one.
TEST(DoubleByteSingleBytePage, ChkLenCountsEveryUnitOnce) {
  ScopedCodePage page(1252);
  ASSERT_TRUE(page.Ok());
  struct Row {
    const char16_t* text;
    int count;
  };
  // clang-format off
  const Row rows[] = {
      {u"\u00E9",       1},
      {u"\u4E2D\u6587", 2},  // outside the code page: code 63
      {u"a\uFF21",      2},
  };
  // clang-format on
  for (const Row& row : rows) {
    Variant var = Text(row.text);
    EXPECT_EQ(Call(ChkLen, var.Raw(), VT_I2), Count(row.count));
  }
}

}  // namespace
}  // namespace vexlo::test
