/*
 * Pins down how script values turn into text, numbers, currency and truth values, how they
 * compare, add and join, and which error comes out when they cannot. The tests are largely tables:
 * a row's input goes through the conversion inside ErrorOf, the error number is compared first,
 * and the result is looked at where no error was expected. Objects are read through their default
 * value, and Null either passes through as a third state or raises, depending on the operation.
 * The last part covers the errors themselves: numbers against host statuses, and the trap that
 * keeps the latest failure.
 */
#include "vexlo/values/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "test_support.h"
#include "value_support.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/error.h"
#include "vexlo/values/trap.h"

namespace vexlo::test {
namespace {

using runtime::Add;
using runtime::And;
using runtime::Concat;
using runtime::Cond;
using runtime::Equal;
using runtime::Greater;
using runtime::GreaterEqual;
using runtime::Int;
using runtime::IsNumeric;
using runtime::Less;
using runtime::LessEqual;
using runtime::Multiply;
using runtime::Not;
using runtime::NotEqual;
using runtime::Or;
using runtime::Subtract;
using runtime::Tri;

// What ErrorOf yields when the action did not throw, so success and failure share one column in
// the tables.
constexpr ErrorNumber kOk = ErrorNumber::kNone;
// Currency is a 64-bit count of ten-thousandths, so this limit reads 922337203685477.5807 as an
// amount. Some rows use it as a plain 64-bit integer too.
constexpr std::int64_t kCyMax = std::numeric_limits<std::int64_t>::max();
// One further from zero than the maximum, so it has no positive counterpart; rounding it down to a
// whole amount also leaves the range.
constexpr std::int64_t kCyMin = std::numeric_limits<std::int64_t>::min();
// The result of ParseNumber for a text too large for a double. The conversions to a number turn it
// into an overflow.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Unequal to itself, so a result of this value has to be checked with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Text form

TEST(TextFormTest, OfEachKind) {
  // Doubles show up to 15 significant digits and singles up to 7: 0.1 + 0.2 reads 0.3, and
  // 16777216 as a single reads 1.677722E+07. A whole number with more digits than that takes an
  // exponent, so 123456789012345 stays plain while 1e15 becomes 1E+15. At the small end 0.0001 is
  // still plain and 0.00001 is 1E-05.
  struct Row {
    Variant value;
    std::u16string_view text;
    // clang-format off
  } rows[] = {
      {Empty(),                 u""},
      {T(u"abc"),               u"abc"},
      {T(u""),                  u""},
      {I2(123),                 u"123"},
      {I2(-5),                  u"-5"},
      {I2(-32768),              u"-32768"},
      {I4(-2147483647 - 1),     u"-2147483648"},
      {R8(2.5),                 u"2.5"},
      {R8(123),                 u"123"},
      {R8(-5),                  u"-5"},
      {R8(-0.0),                u"0"},
      {R8(0.1 + 0.2),           u"0.3"},
      {R8(1.0 / 3),             u"0.333333333333333"},
      {R8(0.0001),              u"0.0001"},
      {R8(0.00001),             u"1E-05"},
      {R8(123456789012345),     u"123456789012345"},
      {R8(1e15),                u"1E+15"},
      {R8(1e20),                u"1E+20"},
      {R8(1.5e300),             u"1.5E+300"},
      {R8(1e300),               u"1E+300"},
      {R8(-1.25e-7),            u"-1.25E-07"},
      {R8(kInf),                u"Infinity"},
      {R8(kNaN),                u"NaN"},
      {R4(0.1f),                u"0.1"},
      {R4(2.5f),                u"2.5"},
      {R4(1234567.0f),          u"1234567"},
      {R4(1e7f),                u"1E+07"},
      {R4(16777216.0f),         u"1.677722E+07"},
      {Cy(-5000),               u"-0.5"},
      {Cy(10000),               u"1"},
      {Cy(12500),               u"1.25"},
      {Cy(1),                   u"0.0001"},
      {Cy(kCyMax),              u"922337203685477.5807"},
      {Cy(kCyMin),              u"-922337203685477.5808"},
      {Bool(true),              u"True"},
      {Bool(false),             u"False"},
      {Raw(VT_I1, -7),          u"-7"},
      {Raw(VT_UI1, 255),        u"255"},
      {Raw(VT_UI2, 65535),      u"65535"},
      {Raw(VT_UI4, 4294967295), u"4294967295"},
      {Raw(VT_INT, -3),         u"-3"},
      {Raw(VT_UINT, 3),         u"3"},
      {Raw(VT_I8, kCyMin),      u"-9223372036854775808"},
      {Raw(VT_UI8, -1),         u"18446744073709551615"},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Kept in a variable because the view may point into the form itself; it must not be used
    // after the form is gone.
    TextForm t = TextOf(row.value);
    // Empty text and Null are different states: the Empty row has the text "" and must still
    // answer false here.
    EXPECT_FALSE(t.IsNull());
    EXPECT_EQ(t.View(), row.text) << "kind " << row.value.Kind() << " gave " << Narrow(t.View());
  }
}

TEST(TextFormTest, KindsWithoutTextForm) {
  struct Row {
    Variant value;
    // The error tells the cause apart: a kind that has no text is a type mismatch, a date outside
    // the years 100 to 9999 is an overflow, and a null object pointer means an object was
    // required.
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {TextArray({u"a"}),          ErrorNumber::kTypeMismatch},
      {Raw(VT_ERROR, 0),           ErrorNumber::kTypeMismatch},
      {Raw(VT_RECORD, 0),          ErrorNumber::kTypeMismatch},
      {Date(-657435),              ErrorNumber::kOverflow},  // before the year 100
      {Date(2958466),              ErrorNumber::kOverflow},  // after 9999
      {Date(std::nan("")),         ErrorNumber::kOverflow},
      {Variant::Dispatch(nullptr), ErrorNumber::kObjectRequired},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(ErrorOf([&] { TextOf(row.value); }), row.error) << row.value.Kind();
}

TEST(TextFormTest, NullHasNoTextForm) {
  // TextOf reports Null as a state and leaves the decision to its caller; CStr and CStrView need a
  // text and raise instead. Joining depends on the difference, since there Null next to a text
  // counts as nothing.
  EXPECT_TRUE(TextOf(Null()).IsNull());
  EXPECT_EQ(ErrorOf([] { CStrView(Null()); }), ErrorNumber::kInvalidNull);
  EXPECT_EQ(ErrorOf([] { CStr(Null()); }), ErrorNumber::kInvalidNull);
}

TEST(TextFormTest, MovedFormKeepsItsText) {
  // Number texts live inside the TextForm; a move must carry the view along.
  TextForm a = TextOf(I4(-123456));
  TextForm b(std::move(a));
  EXPECT_EQ(b.View(), u"-123456");
  // The temporary object is destroyed at the end of this statement, so the form has to hold on to
  // the text it read from it.
  TextForm c = TextOf(Obj(T(u"from object")));
  TextForm d(std::move(c));
  EXPECT_EQ(d.View(), u"from object");
}

// A value may arrive as a reference to a reference, or as a typed pointer into the caller's
// variable. Both are followed to the value at the end, and the variable referred to has to outlive
// the reference.
TEST(TextFormTest, FollowsReferences) {
  Variant text = T(u"caller");
  Variant ref = Ref(text);
  Variant refRef = Ref(ref);
  EXPECT_EQ(TextOf(refRef).View(), u"caller");

  std::int32_t n = 42;
  Variant byRefI4;
  // Built by hand: the tag says reference to a 32-bit integer, and the address goes into the union
  // member that matches that tag.
  byRefI4.Raw().vt = VT_BYREF | VT_I4;
  byRefI4.Raw().plVal = &n;
  EXPECT_EQ(TextOf(byRefI4).View(), u"42");
  n = 7;  // the caller's current value is read
  EXPECT_EQ(TextOf(byRefI4).View(), u"7");
}

TEST(TextFormTest, CStrMakesText) {
  Variant s = CStr(R8(2.5));
  EXPECT_EQ(s.Kind(), VT_BSTR);
  EXPECT_EQ(platform::View(s.Raw().bstrVal), u"2.5");
  Variant e = CStr(Empty());
  // Empty becomes a real string of length zero. The kind is checked because an Empty left as it
  // was would also have no characters to show.
  EXPECT_EQ(e.Kind(), VT_BSTR);
  EXPECT_EQ(platform::View(e.Raw().bstrVal), u"");
  EXPECT_EQ(ErrorOf([] { CStr(TextArray({})); }), ErrorNumber::kTypeMismatch);
}

// ---------------------------------------------------------------------------
// Objects stand for their default value

TEST(DefaultValueTest, ObjectUsedAsTextAndNumber) {
  EXPECT_EQ(TextOf(Obj(T(u"ab"))).View(), u"ab");
  EXPECT_EQ(TextOf(Obj(I2(42))).View(), u"42");
  EXPECT_EQ(CInt(Obj(T(u"12"))), 12);
  // Currency results are in ten-thousandths, so 1.5 is 15000.
  EXPECT_EQ(CCur(Obj(R8(1.5))), 15000);
  EXPECT_TRUE(CBool(Obj(T(u"True"))));
  // A Null behind an object still counts as Null once the object has been read, unlike in IsNull,
  // which does not look inside.
  EXPECT_TRUE(TextOf(Obj(Null())).IsNull());
  // The default value is itself an object here, so reading goes on until a plain value is reached.
  EXPECT_EQ(TextOf(Obj(Obj(T(u"inner")))).View(), u"inner");
  EXPECT_EQ(Equal(Obj(I2(5)), I4(5)), Tri::kTrue);
}

TEST(DefaultValueTest, ReadOncePerOperation) {
  // Converting a text takes several steps: find the kind, then parse. The default value has to be
  // fetched once and reused for them, because a second read would be a second call into the object
  // and could give another answer.
  auto object = TestObject::Returning(T(u"7"));
  Variant v = Variant::Dispatch(object.Get());
  EXPECT_EQ(CLng(v), 7);
  EXPECT_EQ(object->Reads(), 1);
}

TEST(DefaultValueTest, UnknownAskedForDispatch) {
  auto object = TestObject::Returning(T(u"via unknown"));
  Variant unknown;
  unknown.Raw().vt = VT_UNKNOWN;
  // Detach passes the reference on to the variant, which then owns it; without it the ComPtr would
  // release the reference at the end of the statement.
  unknown.Raw().punkVal = platform::ComPtr<IUnknown>(object.Get()).Detach();
  EXPECT_EQ(TextOf(unknown).View(), u"via unknown");

  // The same variant is used again with the interface hidden. Dispatch is asked for at the time of
  // the conversion, so the earlier success does not help, and the object now has no value to
  // offer.
  object->HideDispatch();
  EXPECT_EQ(ErrorOf([&] { TextOf(unknown); }), ErrorNumber::kTypeMismatch);

  Variant nullUnknown;
  nullUnknown.Raw().vt = VT_UNKNOWN;
  // A null pointer is a missing object, not an object of the wrong sort, and so gives the same
  // error as a null dispatch pointer.
  EXPECT_EQ(ErrorOf([&] { TextOf(nullUnknown); }), ErrorNumber::kObjectRequired);
}

TEST(DefaultValueTest, FailingReadIsTheOperationsFailure) {
  Variant denied = Variant::Dispatch(TestObject::Failing(E_ACCESSDENIED).Get());
  // Reports DISP_E_EXCEPTION with a second status that carries the real cause. The cause must win:
  // CLng below sees an overflow, not the general status.
  Variant raised = Variant::Dispatch(TestObject::Failing(DISP_E_EXCEPTION, HresultOf(ErrorNumber::kOverflow)).Get());
  // Compares full statuses where ErrorOf compares numbers. An action that does not throw gives
  // S_OK, which then fails the comparison with the expected status.
  auto hresultOf = [](auto&& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.Hresult();
    }
    return S_OK;
  };
  EXPECT_EQ(hresultOf([&] { TextOf(denied); }), E_ACCESSDENIED);
  EXPECT_EQ(hresultOf([&] { CInt(denied); }), E_ACCESSDENIED);
  // The failing object is the second operand here and the first one in the comparison below; its
  // status must come through unchanged from either side.
  EXPECT_EQ(hresultOf([&] { Concat(T(u"a"), denied); }), E_ACCESSDENIED);
  EXPECT_EQ(hresultOf([&] { Equal(denied, I2(1)); }), E_ACCESSDENIED);
  EXPECT_EQ(ErrorOf([&] { CLng(raised); }), ErrorNumber::kOverflow);
  // The same failure is swallowed here, as the question whether something is numeric has an answer
  // even when the value cannot be read.
  EXPECT_FALSE(IsNumeric(denied));
}

TEST(DefaultValueTest, ResultReleasesTheObject) {
  auto object = TestObject::Returning(T(u"x"));
  {
    // The inner block ends the life of both variants before the count is taken again.
    Variant v = Variant::Dispatch(object.Get());
    // One reference is held by the test's own pointer and one by the variant, so making a variant
    // from a pointer takes its own reference.
    EXPECT_EQ(object->References(), 2u);
    // The same object on both sides is read twice. References taken for the reads must be given
    // back, or the final count stays above 1.
    Variant joined = Concat(v, v);
    EXPECT_EQ(platform::View(joined.Raw().bstrVal), u"xx");
  }
  EXPECT_EQ(object->References(), 1u);
}

// ---------------------------------------------------------------------------
// Reading text as a number

TEST(ParseNumberTest, CoreFormOnly) {
  struct Row {
    std::u16string_view text;
    // Whether the text is a number at all. A size beyond the double range does not matter for
    // this: 1e400 reads as infinity and 1e-400 as zero.
    bool reads;
    // Ignored where the text does not read. Equality treats both zeros alike, so the row for -0
    // says nothing about the sign of the result.
    double value;
    // clang-format off
  } rows[] = {
      {u"5",                      true,  5},
      {u" 5 ",                    true,  5},
      {u"  -12  ",                true,  -12},
      {u"1e3",                    true,  1000},
      {u"1E+2",                   true,  100},
      {u".5",                     true,  0.5},
      {u"5.",                     true,  5},
      {u"+.5e-3",                 true,  0.0005},
      {u"007",                    true,  7},
      {u"-0",                     true,  0},
      {u"0.1",                    true,  0.1},
      {u"0.30000000000000004",    true,  0.30000000000000004},
      {u"1e-400",                 true,  0},
      {u"1e400",                  true,  kInf},
      {u"-1e400",                 true,  -kInf},
      {u"1e99999999999999999999", true,  kInf},
      {u"",                       false, 0},
      {u" ",                      false, 0},
      {u"-",                      false, 0},
      {u"+",                      false, 0},
      {u".",                      false, 0},
      {u"-.",                     false, 0},
      {u"e5",                     false, 0},
      {u"1e",                     false, 0},
      {u"1e+",                    false, 0},
      {u"1,000",                  false, 0},
      {u"$5",                     false, 0},
      {u"(5)",                    false, 0},
      {u"5-",                     false, 0},
      {u"- 5",                    false, 0},
      {u"5 5",                    false, 0},
      {u"1.2.3",                  false, 0},
      {u"0x10",                   false, 0},
      {u"1d3",                    false, 0},
      {u"\t5",                    false, 0},
      {u"5\n",                    false, 0},
      {u"\u3000"
       u"5",     false, 0},
      {u"\uFF11\uFF12",           false, 0},
      {u"True",                   false, 0},
  };
  // clang-format on
  for (const auto& row : rows) {
    auto got = ParseNumber(row.text);
    // Asserted because the value is taken out of the optional right below.
    ASSERT_EQ(got.has_value(), row.reads) << Narrow(row.text);
    if (row.reads) {
      EXPECT_EQ(*got, row.value) << Narrow(row.text);
    }
  }
}

// Runs through the 128 codes one by one, so that a lone sign, point, space or control character
// cannot slip through as a number.
TEST(ParseNumberTest, OfOneAsciiCharacterOnlyDigitsRead) {
  for (char16_t c = 0; c < 0x80; ++c) {
    // Not terminated. The explicit length makes code 0 a real one-character text rather than an
    // empty one.
    const char16_t text[1] = {c};
    EXPECT_EQ(ParseNumber(std::u16string_view(text, 1)).has_value(), c >= u'0' && c <= u'9') << int(c);
  }
}

TEST(ParseNumberTest, LongTextsRoundCorrectly) {
  // 1 + 2^-53 lies halfway between 1 and the next double: ties go to 1, and
  // any non-zero digit after it, however far out, goes up.
  const std::u16string halfway = u"1.00000000000000011102230246251565404236316680908203125";
  // A tie goes to the neighbour with the even last bit, and that is 1.
  EXPECT_EQ(*ParseNumber(halfway), 1.0);
  // The deciding digit comes after 2000 zeros, so a parser that keeps a fixed number of digits and
  // drops the rest would see the tie again and answer 1.
  std::u16string above = halfway + std::u16string(2000, u'0') + u"1";
  EXPECT_EQ(*ParseNumber(above), std::nextafter(1.0, 2.0));
  // The digits alone are 10^-5001 and the exponent alone is 10^5000, both outside the double
  // range. Together they give 10^-1, so neither may be clamped before they are combined.
  std::u16string zeros = u"0." + std::u16string(5000, u'0') + u"1e5000";
  EXPECT_EQ(*ParseNumber(zeros), 0.1);
  // About 10^400 with no exponent written; the digit count alone must lead to infinity.
  std::u16string digits(400, u'9');
  EXPECT_EQ(*ParseNumber(digits), kInf);
}

// ---------------------------------------------------------------------------
// Conversions

struct IntRow {
  Variant input;
  // Wide enough for the three conversions that share this row. For CCur it counts ten-thousandths,
  // and in a row with an error it is a filler that is not compared.
  std::int64_t expected;
  ErrorNumber error;
};

// Rounding is half to even and comes before the range check. So 32767.5 rounds to 32768 and
// overflows, while -32768.5 rounds to -32768 and fits. Currency follows the same rule: 327674999
// is 32767.4999 and gives 32767, one ten-thousandth more is a tie and overflows.
TEST(ConvertTest, CInt) {
  // clang-format off
  const IntRow rows[] = {
      {I4(32767),                   32767,  kOk},
      {I4(32768),                   0,      ErrorNumber::kOverflow},
      {I4(-32768),                  -32768, kOk},
      {I4(-32769),                  0,      ErrorNumber::kOverflow},
      {R8(2.5),                     2,      kOk},
      {R8(3.5),                     4,      kOk},
      {R8(-2.5),                    -2,     kOk},
      {R8(-3.5),                    -4,     kOk},
      {R8(0.5),                     0,      kOk},
      {R8(1.5),                     2,      kOk},
      {R8(2.4999999),               2,      kOk},
      {R8(32766.5),                 32766,  kOk},
      {R8(32767.5),                 0,      ErrorNumber::kOverflow},
      {R8(-32768.5),                -32768, kOk},
      {R8(-32769.5),                0,      ErrorNumber::kOverflow},
      {R8(kNaN),                    0,      ErrorNumber::kOverflow},
      {R8(kInf),                    0,      ErrorNumber::kOverflow},
      {R4(2.5f),                    2,      kOk},
      {R4(-1.5f),                   -2,     kOk},
      {Cy(25000),                   2,      kOk},
      {Cy(35000),                   4,      kOk},
      {Cy(-25000),                  -2,     kOk},
      {Cy(-25001),                  -3,     kOk},
      {Cy(327674999),               32767,  kOk},
      {Cy(327675000),               0,      ErrorNumber::kOverflow},
      {Bool(true),                  -1,     kOk},
      {Bool(false),                 0,      kOk},
      {Empty(),                     0,      kOk},
      {Null(),                      0,      ErrorNumber::kInvalidNull},
      {T(u"32767"),                 32767,  kOk},
      {T(u"32768"),                 0,      ErrorNumber::kOverflow},
      {T(u"-32768"),                -32768, kOk},
      {T(u"-32769"),                0,      ErrorNumber::kOverflow},
      {T(u"2.5"),                   2,      kOk},
      {T(u" 3.5 "),                 4,      kOk},
      {T(u"-2.5"),                  -2,     kOk},
      {T(u"2.5000000000000000001"), 3,      kOk},  // exact, not through a double
      {T(u"32766.5"),               32766,  kOk},
      {T(u"32767.5"),               0,      ErrorNumber::kOverflow},
      {T(u"1e4"),                   10000,  kOk},
      {T(u"1e5"),                   0,      ErrorNumber::kOverflow},
      {T(u"1e-400"),                0,      kOk},
      {T(u"abc"),                   0,      ErrorNumber::kTypeMismatch},
      {T(u""),                      0,      ErrorNumber::kTypeMismatch},
      {T(u"True"),                  0,      ErrorNumber::kTypeMismatch},
      {TextArray({u"1"}),           0,      ErrorNumber::kTypeMismatch},
      {Raw(VT_UI1, 200),            200,    kOk},
      {Raw(VT_I8, 40000),           0,      ErrorNumber::kOverflow},
      {Raw(VT_ERROR, 0),            0,      ErrorNumber::kTypeMismatch},
      {Date(2.5),                   2,      kOk},  // the day count, half to even
      {Date(3.5),                   4,      kOk},
      {Date(-2.5),                  -2,     kOk},
      {Date(32767.5),               0,      ErrorNumber::kOverflow},
      {Dec(u"2.5"),                 2,      kOk},
      {Dec(u"3.5"),                 4,      kOk},
      {Dec(u"-2.5"),                -2,     kOk},
      {Dec(u"-3.5"),                -4,     kOk},
      {Dec(u"2.5000000000000000000000000001"), 3, kOk},  // exact, not through a double
      {Dec(u"2.4999999999999999999999999999"), 2, kOk},
      {Dec(u"32766.5"),             32766,  kOk},
      {Dec(u"32767.49"),            32767,  kOk},
      {Dec(u"32767.5"),             0,      ErrorNumber::kOverflow},
      {Dec(u"-32768.5"),            -32768, kOk},
      {Dec(u"-32769.5"),            0,      ErrorNumber::kOverflow},
      {Dec(u"79228162514264337593543950335"), 0, ErrorNumber::kOverflow},
      {Dec(u"-0.0"),                0,      kOk},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Fresh for each row, so a result left by the row before cannot satisfy this one.
    std::int16_t got = 0;
    // The conversion runs inside the lambda, and the assignment happens only if it returns. When
    // it throws, the error is checked and the value is left alone.
    EXPECT_EQ(ErrorOf([&] { got = CInt(row.input); }), row.error) << Show(row.input);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.expected) << Show(row.input);
    }
  }
}

TEST(ConvertTest, CLng) {
  // clang-format off
  const IntRow rows[] = {
      {I4(2147483647),                2147483647,    kOk},
      {R8(2147483647),                2147483647,    kOk},
      {R8(2147483648.0),              0,             ErrorNumber::kOverflow},
      {R8(-2147483648.0),             -2147483648LL, kOk},
      {R8(-2147483649.0),             0,             ErrorNumber::kOverflow},
      {R8(2147483646.5),              2147483646,    kOk},
      {R8(2147483647.5),              0,             ErrorNumber::kOverflow},
      {R8(-2147483648.5),             -2147483648LL, kOk},
      {R8(-2147483649.5),             0,             ErrorNumber::kOverflow},
      {R8(2.5),                       2,             kOk},
      {R8(3.5),                       4,             kOk},
      {R8(-2.5),                      -2,            kOk},
      {R8(56.5),                      56,            kOk},
      {R8(52.5),                      52,            kOk},
      {Cy(21474836475000),            0,             ErrorNumber::kOverflow},
      {Cy(21474836465000),            2147483646,    kOk},
      {Cy(kCyMin),                    0,             ErrorNumber::kOverflow},
      {T(u"2147483647"),              2147483647,    kOk},
      {T(u"2147483648"),              0,             ErrorNumber::kOverflow},
      {T(u"-2147483648"),             -2147483648LL, kOk},
      {T(u"-2147483649"),             0,             ErrorNumber::kOverflow},
      {T(u"99999999999999999999999"), 0,             ErrorNumber::kOverflow},
      {Raw(VT_UI4, 4294967295),       0,             ErrorNumber::kOverflow},
      {Raw(VT_UI8, -1),               0,             ErrorNumber::kOverflow},
      {Bool(true),                    -1,            kOk},
      {Empty(),                       0,             kOk},
      {Null(),                        0,             ErrorNumber::kInvalidNull},
      {T(u"1,000"),                   0,             ErrorNumber::kTypeMismatch},
  };
  // clang-format on
  for (const auto& row : rows) {
    // As wide as the result itself, so an out-of-range value has to be caught by the conversion
    // and not by this variable.
    std::int32_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = CLng(row.input); }), row.error) << Show(row.input);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.expected) << Show(row.input);
    }
  }
}

// The tie is decided at the fourth decimal: 1.00005 lies between 10000 and 10001 and goes to the
// even 10000, 1.00015 goes to 10002. A single digit far behind the 5 breaks the tie, giving 10001.
// Texts are read exactly, because a double could not hold 922337203685477.5807 to its last place.
TEST(ConvertTest, CCur) {
  // clang-format off
  const IntRow rows[] = {
      {T(u"922337203685477.5807"),          kCyMax,              kOk},
      {T(u"922337203685477.5808"),          0,                   ErrorNumber::kOverflow},
      {T(u"922337203685478"),               0,                   ErrorNumber::kOverflow},
      {T(u"-922337203685477.5808"),         kCyMin,              kOk},
      {T(u"-922337203685477.5809"),         0,                   ErrorNumber::kOverflow},
      {T(u"922337203685477.58065"),         kCyMax - 1,          kOk},  // half, to the even 5806
      {T(u"922337203685477.58075"),         0,                   ErrorNumber::kOverflow},  // half, to the even 5808
      {T(u"1.00005"),                       10000,               kOk},
      {T(u"1.00015"),                       10002,               kOk},
      {T(u"1.000050000000000000000000001"), 10001,               kOk},
      {T(u"-1.00005"),                      -10000,              kOk},
      {T(u"-1.00015"),                      -10002,              kOk},
      {T(u"1e3"),                           10000000,            kOk},
      {T(u"1e-5"),                          0,                   kOk},
      {T(u"-1e-5"),                         0,                   kOk},
      {T(u"5e-5"),                          0,                   kOk},
      {T(u"5.1e-5"),                        1,                   kOk},
      {T(u"0.00015"),                       2,                   kOk},
      {T(u" 12.3456 "),                     123456,              kOk},
      {T(u"1e400"),                         0,                   ErrorNumber::kOverflow},
      {T(u"1e-400"),                        0,                   kOk},
      {T(u"99999999999999999999999"),       0,                   ErrorNumber::kOverflow},
      {T(u""),                              0,                   ErrorNumber::kTypeMismatch},
      {T(u"true"),                          0,                   ErrorNumber::kTypeMismatch},
      {T(u"$5"),                            0,                   ErrorNumber::kTypeMismatch},
      {R8(2.5),                             25000,               kOk},
      {R8(-2.5),                            -25000,              kOk},
      {R8(1.00005),                         10000,               kOk},  // the decimal written, not the binary value near it
      {R8(1.00015),                         10002,               kOk},
      {R8(0.00015),                         2,                   kOk},
      {R8(922337203685477.0),               9223372036854770000, kOk},
      {R8(922337203685478.0),               0,                   ErrorNumber::kOverflow},
      {R8(-922337203685478.0),              0,                   ErrorNumber::kOverflow},
      {R8(1e300),                           0,                   ErrorNumber::kOverflow},
      {R8(kNaN),                            0,                   ErrorNumber::kOverflow},
      {R4(0.1f),                            1000,                kOk},
      {Cy(kCyMin),                          kCyMin,              kOk},
      {I4(2147483647),                      21474836470000,      kOk},
      {Raw(VT_I8, 922337203685477),         9223372036854770000, kOk},
      {Raw(VT_I8, 922337203685478),         0,                   ErrorNumber::kOverflow},
      {Bool(true),                          -10000,              kOk},
      {Empty(),                             0,                   kOk},
      {Null(),                              0,                   ErrorNumber::kInvalidNull},
      {TextArray({}),                       0,                   ErrorNumber::kTypeMismatch},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Holds ten-thousandths: the text 1e3 is expected as 10000000.
    std::int64_t got = 0;
    EXPECT_EQ(ErrorOf([&] { got = CCur(row.input); }), row.error) << Show(row.input);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.expected) << Show(row.input);
    }
  }
}

// A text is first a truth word, in any letter case but with no spaces around it, and otherwise a
// number. So " 0 " is False while " true" is a type mismatch. The digits decide, not the double
// they make: 1e-400 is True although ParseNumber gives 0 for it.
TEST(ConvertTest, CBool) {
  struct Row {
    Variant input;
    bool expected;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {Empty(),              false, kOk},
      {Null(),               false, ErrorNumber::kInvalidNull},
      {Bool(true),           true,  kOk},
      {Bool(false),          false, kOk},
      {I2(0),                false, kOk},
      {I2(5),                true,  kOk},
      {I4(-1),               true,  kOk},
      {R8(0.0),              false, kOk},
      {R8(-0.5),             true,  kOk},
      {Cy(0),                false, kOk},
      {Cy(1),                true,  kOk},
      {T(u"true"),           true,  kOk},
      {T(u"TRUE"),           true,  kOk},
      {T(u"tRuE"),           true,  kOk},
      {T(u"False"),          false, kOk},
      {T(u"fALSE"),          false, kOk},
      {T(u"0"),              false, kOk},
      {T(u" 0 "),            false, kOk},
      {T(u"0.000"),          false, kOk},
      {T(u"1"),              true,  kOk},
      {T(u"-1"),             true,  kOk},
      {T(u"1e-400"),         true,  kOk},
      {T(u""),               false, ErrorNumber::kTypeMismatch},
      {T(u" "),              false, ErrorNumber::kTypeMismatch},
      {T(u" true"),          false, ErrorNumber::kTypeMismatch},
      {T(u"tru"),            false, ErrorNumber::kTypeMismatch},
      {T(u"yes"),            false, ErrorNumber::kTypeMismatch},
      {T(u"#TRUE#"),         false, ErrorNumber::kTypeMismatch},
      {T(u"\u771F"),         false, ErrorNumber::kTypeMismatch},
      {TextArray({u"true"}), false, ErrorNumber::kTypeMismatch},
      {Obj(T(u"false")),     false, kOk},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Starts as the wrong answer, so a conversion that returned without giving a value could not
    // pass by luck.
    bool got = !row.expected;
    EXPECT_EQ(ErrorOf([&] { got = CBool(row.input); }), row.error) << Show(row.input);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.expected) << Show(row.input);
    }
  }
}

TEST(ConvertTest, CDbl) {
  EXPECT_EQ(CDbl(Empty()), 0);
  // True is -1 as a number, as in the integer conversions, and not 1.
  EXPECT_EQ(CDbl(Bool(true)), -1);
  EXPECT_EQ(CDbl(Cy(25000)), 2.5);
  EXPECT_EQ(CDbl(T(u" 2.9 ")), 2.9);
  EXPECT_EQ(ErrorOf([] { CDbl(Null()); }), ErrorNumber::kInvalidNull);
  EXPECT_EQ(ErrorOf([] { CDbl(T(u"abc")); }), ErrorNumber::kTypeMismatch);
  // ParseNumber accepts this text and gives infinity; the overflow is raised in the conversion.
  EXPECT_EQ(ErrorOf([] { CDbl(T(u"1e400")); }), ErrorNumber::kOverflow);
}

// Two rows catch the shortcut of adding 0.5 and flooring. For 0.49999999999999994 the sum rounds
// to 1 and the answer would be 1 instead of 0. For 4503599627370497, which is 2^52 + 1, the sum is
// itself a tie and would end at 4503599627370498.
TEST(ConvertTest, RoundHalfEven) {
  struct Row {
    double x, expected;
    // clang-format off
  } rows[] = {
      {2.5,                 2},
      {3.5,                 4},
      {-2.5,                -2},
      {-3.5,                -4},
      {0.5,                 0},
      {-0.5,                -0},
      {1.5,                 2},
      {2.4,                 2},
      {2.6,                 3},
      {-2.6,                -3},
      {0.49999999999999994, 0},
      {4503599627370497.0,  4503599627370497.0},
      {1e300,               1e300},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(RoundHalfEven(row.x), row.expected) << row.x;
  EXPECT_TRUE(std::isnan(RoundHalfEven(kNaN)));
}

// Rounds towards minus infinity, so -2.1 gives -3. Doubles, singles, currency and integers keep
// their kind; a Boolean or Empty becomes a 16-bit integer and a text becomes a double. The lowest
// currency amount ends in .5808, and the whole amount below it is out of range; with 5808 added it
// is already whole and comes back unchanged.
TEST(ConvertTest, IntFloorsInTheKindOfItsArgument) {
  struct Row {
    Variant input;
    // Left Empty in the rows that raise, where it is not compared.
    Variant expected;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {R8(2.9),           R8(2),             kOk},
      {R8(-2.1),          R8(-3),            kOk},
      {R8(-2.5),          R8(-3),            kOk},
      {R8(-2),            R8(-2),            kOk},
      {R4(-2.5f),         R4(-3),            kOk},
      {R4(2.9f),          R4(2),             kOk},
      {Cy(25000),         Cy(20000),         kOk},
      {Cy(-25000),        Cy(-30000),        kOk},
      {Cy(-20000),        Cy(-20000),        kOk},
      {Cy(kCyMin + 5808), Cy(kCyMin + 5808), kOk},
      {Cy(kCyMin),        Empty(),           ErrorNumber::kOverflow},
      {I2(7),             I2(7),             kOk},
      {I4(-70000),        I4(-70000),        kOk},
      {Raw(VT_UI1, 9),    Raw(VT_UI1, 9),    kOk},
      {Bool(true),        I2(-1),            kOk},
      {Empty(),           I2(0),             kOk},
      {Null(),            Null(),            kOk},
      {T(u"2.9"),         R8(2),             kOk},
      {T(u"-2.5"),        R8(-3),            kOk},
      {T(u"7"),           R8(7),             kOk},
      {T(u"abc"),         Empty(),           ErrorNumber::kTypeMismatch},
      {T(u"1e400"),       Empty(),           ErrorNumber::kOverflow},
      {TextArray({}),     Empty(),           ErrorNumber::kTypeMismatch},
      {Obj(R4(1.5f)),     R4(1),             kOk},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Declared inside the loop, so a row starts without the previous row's result.
    Variant got;
    EXPECT_EQ(ErrorOf([&] { got = Int(row.input); }), row.error) << Show(row.input);
    if (row.error == kOk) {
      EXPECT_TRUE(Same(got, row.expected)) << Show(row.input);
    }
  }
}

// The answer goes by kind, or for a text by its form, and not by whether a conversion would
// succeed. NaN and the text 1e400 count as numeric although converting 1e400 overflows, and a date
// does not count although CDbl takes one. Objects are read first; one that fails or is null gives
// false.
TEST(ConvertTest, IsNumericNeverFails) {
  struct Row {
    Variant input;
    bool expected;
    // clang-format off
  } rows[] = {
      {Empty(),                                              true},
      {I2(0),                                                true},
      {R8(kNaN),                                             true},
      {Cy(1),                                                true},
      {Bool(false),                                          true},
      {Raw(VT_UI8, 1),                                       true},
      {T(u"5"),                                              true},
      {T(u" -1.5e3 "),                                       true},
      {T(u"1e400"),                                          true},
      {T(u""),                                               false},
      {T(u" "),                                              false},
      {T(u"abc"),                                            false},
      {T(u"True"),                                           false},
      {T(u"1,000"),                                          false},
      {Null(),                                               false},
      {TextArray({u"1"}),                                    false},
      {Date(46377),                                          false},  // as in page scripts
      {Date(0),                                              false},
      {Dec(u"-123.45"),                                      true},
      {Dec(u"79228162514264337593543950335"),                true},
      {Raw(VT_ERROR, 0),                                     false},
      {Obj(T(u"12")),                                        true},
      {Obj(T(u"x")),                                         false},
      {Variant::Dispatch(TestObject::Failing(E_FAIL).Get()), false},
      {Variant::Dispatch(nullptr),                           false},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(IsNumeric(row.input), row.expected) << Show(row.input);
}

TEST(ConvertTest, IsNullDoesNotLookIntoObjects) {
  Variant null = Null();
  EXPECT_TRUE(IsNull(null));
  // A reference is followed, unlike an object, because it stands for the caller's variable itself.
  EXPECT_TRUE(IsNull(Ref(null)));
  EXPECT_FALSE(IsNull(Empty()));
  EXPECT_FALSE(IsNull(T(u"")));
  EXPECT_FALSE(IsNull(I2(0)));
  // Reading the object would give Null, but the variant holds an object. TextOf looks through it
  // and does report Null.
  EXPECT_FALSE(IsNull(Obj(Null())));
  // Tagged as a reference but with no target set, so the check must look at the pointer before it
  // follows it.
  Variant dangling;
  dangling.Raw().vt = VT_BYREF | VT_VARIANT;
  EXPECT_FALSE(IsNull(dangling));
}

// ---------------------------------------------------------------------------
// Comparisons and logic

TEST(CompareTest, OrderedRules) {
  // Short names keep the table in columns. T is already in use in the rows, so true is written Tr.
  constexpr Tri F = Tri::kFalse, Tr = Tri::kTrue, N = Tri::kNull;
  struct Row {
    Variant a, b;
    // Two results are enough for a row, as the other four comparisons follow from equal and less.
    Tri eq, lt;
    // clang-format off
  } rows[] = {
      {Null(),             I2(1),                  N,  N},
      {I2(1),              Null(),                 N,  N},
      {Null(),             Null(),                 N,  N},
      {Null(),             T(u""),                 N,  N},
      {Empty(),            T(u""),                 Tr, F},
      {Empty(),            I2(0),                  Tr, F},
      {Empty(),            Empty(),                Tr, F},
      {Empty(),            T(u"a"),                F,  Tr},
      {Empty(),            I2(-1),                 F,  F},
      {T(u"abc"),          T(u"ABC"),              F,  F},
      {T(u"abc"),          T(u"abc"),              Tr, F},
      {T(u"a"),            T(u"b"),                F,  Tr},
      {T(u""),             T(u"a"),                F,  Tr},
      {T(u"a"),            T(u"\uFFFF"),           F,  Tr},  // code units compare unsigned
      {I4(10),             T(u"2"),                F,  Tr},  // a number is below any text
      {I2(2),              T(u"2"),                F,  Tr},
      {T(u"2"),            I2(2),                  F,  F},
      {I4(1),              T(u""),                 F,  Tr},
      {I2(2),              R8(2.0),                Tr, F},
      {R4(0.5f),           R8(0.5),                Tr, F},
      {Bool(true),         I2(-1),                 Tr, F},
      {Bool(true),         Bool(false),            F,  Tr},
      {Cy(15000),          R8(1.5),                Tr, F},
      {Cy(15000),          I2(1),                  F,  F},
      {I2(1),              Cy(15000),              F,  Tr},
      {I2(2),              Cy(15000),              F,  F},
      {I2(-1),             Cy(-5000),              F,  Tr},
      {Cy(-5000),          I2(0),                  F,  Tr},
      {Cy(20000),          I2(2),                  Tr, F},
      {Raw(VT_I8, kCyMax), Raw(VT_I8, kCyMax - 1), F,  F},
      {Raw(VT_UI8, -1),    I2(1),                  F,  F},
      {Obj(I2(5)),         I4(5),                  Tr, F},
      {Obj(Null()),        I4(5),                  N,  N},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Names the pair in the failure messages of the six checks below.
    SCOPED_TRACE(Show(row.a) + " vs " + Show(row.b));
    // Empty takes the neutral value of the other side, so it equals both "" and 0. A number sorts
    // below a text whatever the text says: 10 is less than "2", and 2 is not equal to "2". The
    // 64-bit row with neighbouring values must compare as integers, because both become 2^63 as
    // doubles and would look equal.
    EXPECT_EQ(Equal(row.a, row.b), row.eq);
    // Not keeps Null as Null, so in the rows with a Null operand this and the next four
    // comparisons are expected to be Null as well.
    EXPECT_EQ(NotEqual(row.a, row.b), Not(row.eq));
    EXPECT_EQ(Less(row.a, row.b), row.lt);
    EXPECT_EQ(GreaterEqual(row.a, row.b), Not(row.lt));
    // Less or equal is the three-valued Or of the two columns; greater is its negation.
    EXPECT_EQ(LessEqual(row.a, row.b), Or(row.lt, row.eq));
    EXPECT_EQ(Greater(row.a, row.b), Not(Or(row.lt, row.eq)));
  }
}

// A condition needs a plain yes or no, and Null counts as no. That makes both = and <> against
// Null come out false, so an else branch is taken in either case.
TEST(CompareTest, NullConditionsAreFalse) {
  EXPECT_FALSE(Cond(Equal(Null(), Null())));
  EXPECT_FALSE(Cond(NotEqual(Null(), Null())));
  EXPECT_FALSE(Cond(NotEqual(Null(), I2(1))));
  EXPECT_FALSE(Cond(Less(I2(1), Null())));
  // The Null passes through Not before Cond sees it, so negating the comparison does not turn the
  // condition true.
  EXPECT_FALSE(Cond(Not(Equal(Null(), I2(1)))));
}

TEST(CompareTest, KindsWithoutOrder) {
  // These kinds have no place in the order, so even a test for equality raises instead of
  // answering false.
  EXPECT_EQ(ErrorOf([] { Equal(TextArray({}), I2(1)); }), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Less(Raw(VT_ERROR, 0), I2(1)); }), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { Equal(Variant::Dispatch(nullptr), I2(1)); }), ErrorNumber::kObjectRequired);
}

TEST(LogicTest, ThreeValuedTables) {
  constexpr Tri F = Tri::kFalse, Tr = Tri::kTrue, N = Tri::kNull;
  struct Row {
    // Or is true as soon as one side is true, and And is false as soon as one side is false, even
    // if the other is Null. In the remaining cases with a Null the answer stays open.
    Tri a, b, orResult, andResult;
    // clang-format off
  } rows[] = {
      {Tr, Tr, Tr, Tr},
      {Tr, F,  Tr, F},
      {F,  F,  F,  F},
      {Tr, N,  Tr, N},
      {F,  N,  N,  F},
      {N,  N,  N,  N},
  };
  // clang-format on
  for (const auto& row : rows) {
    EXPECT_EQ(Or(row.a, row.b), row.orResult);
    // The rows list each pair in one order; swapping the operands here covers the other.
    EXPECT_EQ(Or(row.b, row.a), row.orResult);
    EXPECT_EQ(And(row.a, row.b), row.andResult);
    EXPECT_EQ(And(row.b, row.a), row.andResult);
  }
  EXPECT_EQ(Not(Tr), F);
  EXPECT_EQ(Not(F), Tr);
  EXPECT_EQ(Not(N), N);
  EXPECT_FALSE(Cond(Or(F, N)));
}

// ---------------------------------------------------------------------------
// Arithmetic and joining

TEST(ArithmeticTest, KindsOfResults) {
  // Picks the function to call. The trace prints it as a number, so op0 is Add, op1 Subtract and
  // op2 Multiply.
  enum Op { kAdd, kSub, kMul };
  // Whole results take the smallest kind that holds them, whatever the operands were: 100 * 300
  // from two 32-bit values is a 16-bit 30000, and 65536 * 65536 becomes a double. Currency does
  // not widen; going past its limit is an overflow. Currency with a double gives a double. Null
  // wins over a text, which otherwise is a type mismatch.
  struct Row {
    Op op;
    // A currency product has to be scaled back once: 1.5 * 2 is 15000 * 20000 / 10000 = 30000.
    Variant a, b, expected;
    ErrorNumber error;
    // clang-format off
  } rows[] = {
      {kAdd, I2(1),              I2(2),         I2(3),                     kOk},
      {kAdd, I2(32767),          I2(1),         I4(32768),                 kOk},
      {kSub, I2(-32768),         I2(1),         I4(-32769),                kOk},
      {kAdd, I4(2147483647),     I4(1),         R8(2147483648.0),          kOk},
      {kMul, I4(65536),          I4(65536),     R8(4294967296.0),          kOk},
      {kMul, I4(100),            I4(300),       I2(30000),                 kOk},
      {kMul, I2(200),            I2(200),       I4(40000),                 kOk},
      {kSub, I4(40000),          I4(39999),     I2(1),                     kOk},
      {kAdd, Raw(VT_I8, kCyMax), Raw(VT_I8, 1), R8(9223372036854775808.0), kOk},
      {kAdd, Empty(),            I2(5),         I2(5),                     kOk},
      {kAdd, Empty(),            Empty(),       I2(0),                     kOk},
      {kAdd, Bool(true),         I2(1),         I2(0),                     kOk},
      {kAdd, Null(),             I2(1),         Null(),                    kOk},
      {kMul, I2(1),              Null(),        Null(),                    kOk},
      {kAdd, Null(),             T(u"x"),       Null(),                    kOk},
      {kAdd, R8(0.5),            I2(1),         R8(1.5),                   kOk},
      {kMul, R4(0.5f),           I2(3),         R8(1.5),                   kOk},
      {kMul, R8(0.9),            I2(9),         R8(0.9 * 9),               kOk},
      {kAdd, Cy(10000),          I2(1),         Cy(20000),                 kOk},
      {kMul, Cy(15000),          I2(3),         Cy(45000),                 kOk},
      {kMul, Cy(15000),          Cy(20000),     Cy(30000),                 kOk},
      {kSub, Cy(15000),          R8(0.5),       R8(1.0),                   kOk},
      {kAdd, Cy(kCyMax),         Cy(1),         Empty(),                   ErrorNumber::kOverflow},
      {kAdd, T(u"1"),            I2(1),         Empty(),                   ErrorNumber::kTypeMismatch},
      {kAdd, TextArray({}),      I2(1),         Empty(),                   ErrorNumber::kTypeMismatch},
      {kAdd, Obj(I2(4)),         I2(1),         I2(5),                     kOk},
  };
  // clang-format on
  for (const auto& row : rows) {
    Variant got;
    // The call is wrapped so that an error can be compared with the row; the result is assigned
    // only when the call returns.
    ErrorNumber error = ErrorOf([&] {
      got = row.op == kAdd ? Add(row.a, row.b) : row.op == kSub ? Subtract(row.a, row.b) : Multiply(row.a, row.b);
    });
    SCOPED_TRACE(Show(row.a) + " op" + std::to_string(row.op) + " " + Show(row.b));
    EXPECT_EQ(error, row.error);
    if (row.error == kOk) {
      EXPECT_TRUE(Same(got, row.expected));
    }
  }
}

// One Null counts as nothing, and just two of them give Null. Empty is a text of no characters, so
// Empty & Null is "" and not Null. Numbers are joined as text and not added: 1 & 2.5 is "12.5".
TEST(ConcatTest, JoinsTextForms) {
  struct Row {
    Variant a, b, expected;
    // clang-format off
  } rows[] = {
      {T(u"a"),      T(u"b"), T(u"ab")},
      {Empty(),      T(u"x"), T(u"x")},
      {Empty(),      Empty(), T(u"")},
      {Null(),       T(u"x"), T(u"x")},
      {T(u"x"),      Null(),  T(u"x")},
      {Null(),       Null(),  Null()},
      {I2(1),        R8(2.5), T(u"12.5")},
      {Bool(true),   I2(0),   T(u"True0")},
      {Obj(T(u"o")), T(u"!"), T(u"o!")},
      {Empty(),      Null(),  T(u"")},
  };
  // clang-format on
  for (const auto& row : rows) {
    Variant got = Concat(row.a, row.b);
    EXPECT_TRUE(Same(got, row.expected)) << Show(row.a) << " & " << Show(row.b);
  }
  // A lone Null is forgiven, but a value with no text form, such as an array, is an error.
  EXPECT_EQ(ErrorOf([] { Concat(T(u"a"), TextArray({})); }), ErrorNumber::kTypeMismatch);
}

// ---------------------------------------------------------------------------
// Errors and error-trapping mode

TEST(DateTest, TextFormIsTheChinesePrcForm) {
  // Date and time are shown as needed: no time at midnight and no date on day zero, except that 0
  // itself shows as 0:00:00. Month, day and hour have no leading zero, minutes and seconds do.
  struct Row {
    // For a negative value the whole part is the day and the size of the fraction the time: -1.25
    // is day -1 at 6:00. For -0.5 the whole part is zero, so it shows a time alone.
    double days;
    std::u16string_view text;
  };
  constexpr double kDay = 46377;  // 2026-12-21
  // clang-format off
  const Row rows[] = {
      {kDay + Time(1, 5, 9),          u"2026/12/21 1:05:09"},
      {kDay + Time(13, 30, 0),        u"2026/12/21 13:30:00"},
      {kDay,                          u"2026/12/21"},          // midnight: the date alone
      {Time(1, 5, 9),                 u"1:05:09"},             // day zero: the time alone
      {0,                             u"0:00:00"},
      {-0.5,                          u"12:00:00"},
      {-1.25,                         u"1899/12/29 6:00:00"},  // the time counts from the start of the day
      {1,                             u"1899/12/31"},
      {2.5,                           u"1900/1/1 12:00:00"},
      {60,                            u"1900/2/28"},
      {61,                            u"1900/3/1"},
      {36585,                         u"2000/2/29"},
      {36526.5,                       u"2000/1/1 12:00:00"},
      {-657434,                       u"100/1/1"},
      {2958465 + Time(23, 59, 59),    u"9999/12/31 23:59:59"},
      {kDay + 0.6 / 86400,            u"2026/12/21 0:00:01"},  // seconds round
      {0.5 / 86400,                   u"0:00:01"},             // a half up
      {kDay + 0.4 / 86400,            u"2026/12/21"},
      {kDay + 0.999999999,            u"2026/12/22"},          // rounds up to the next midnight
  };
  // clang-format on
  for (const Row& row : rows) {
    // The text of a date does not show how it was rounded, so the day count goes into the message.
    SCOPED_TRACE(row.days);
    // Rounding to seconds comes before the split into date and time. 0.999999999 of a day is
    // 86399.9999 seconds, which rounds to 86400 and must carry into the next day instead of
    // showing 24:00:00. Likewise 0.4 of a second rounds to midnight, and the time is left out.
    TextForm t = TextOf(Date(row.days));
    EXPECT_EQ(t.View(), row.text) << Narrow(t.View());
  }
}

TEST(DateTest, NumberIsTheDayCount) {
  const Variant d = Date(46377 + Time(12, 0, 0));
  EXPECT_EQ(CDbl(d), 46377.5);
  // 46377.5 is a tie, and 46378 is the even neighbour.
  EXPECT_EQ(CLng(d), 46378);  // half to even
  // The day count times 10000, with the half day kept.
  EXPECT_EQ(CCur(d), 463775000);
  EXPECT_TRUE(CBool(d));
  EXPECT_FALSE(CBool(Date(0)));
  // The day count is past the 16-bit limit of 32767, so present-day dates do not fit CInt.
  EXPECT_EQ(ErrorOf([&] { CInt(d); }), ErrorNumber::kOverflow);
  // Floors the number and keeps the date kind. Before day zero this is not the same as dropping
  // the time: -1.25 is 6:00 on 1899-12-29, but its floor -2 is the day before.
  Variant floor = Int(Date(-1.25));
  EXPECT_EQ(floor.Raw().vt, VT_DATE);
  EXPECT_EQ(floor.Raw().date, -2);
  // A date compares by its day count with a plain number.
  EXPECT_TRUE(Cond(Less(Date(1), I2(2))));
}

// Zeros at the end of the decimals go, a zero has no sign, and there is no exponent even for the
// smallest or largest values. Neither the 28 decimals nor the 29 digits fit a double, so the text
// must be made from the 96-bit integer and its scale.
TEST(DecimalTest, TextFormIsTheExactDecimal) {
  struct Row {
    std::u16string_view written;  // the scale is the number of decimals written
    std::u16string_view text;
  };
  // clang-format off
  const Row rows[] = {
      {u"-123.4500",                        u"-123.45"},
      {u"120.50",                           u"120.5"},
      {u"1.00",                             u"1"},
      {u"100",                              u"100"},
      {u"0",                                u"0"},
      {u"-0.000",                           u"0"},
      {u"0.0000000000000000000000000001",   u"0.0000000000000000000000000001"},
      {u"1.2345678901234567890123456789",   u"1.2345678901234567890123456789"},  // 28 places
      {u"-7.9228162514264337593543950335",  u"-7.9228162514264337593543950335"},
      {u"79228162514264337593543950335",    u"79228162514264337593543950335"},
      {u"-79228162514264337593543950335",   u"-79228162514264337593543950335"},
      {u"1000000000000000000",              u"1000000000000000000"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.written));
    EXPECT_EQ(TextOf(Dec(row.written)).View(), row.text);
  }
  // A scale beyond 28 is no decimal value.
  Variant bad = Dec(u"1");
  // Starts from a valid decimal and breaks just the scale, so that the failure cannot come from
  // anything else.
  bad.Raw().decVal.scale = 29;
  // A DECIMAL lies over the whole VARIANT, and its reserved word shares its bytes with the tag.
  // The tag is therefore written after the decimal part has been touched.
  bad.Raw().vt = VT_DECIMAL;
  EXPECT_EQ(ErrorOf([&] { TextOf(bad); }), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { CCur(bad); }), ErrorNumber::kTypeMismatch);
  // The kind alone would count as numeric; the bad scale turns the answer to false, without an
  // error.
  EXPECT_FALSE(IsNumeric(bad));
}

TEST(DecimalTest, CurrencyIsReadExactlyHalfToEven) {
  struct Row {
    std::u16string_view written;
    // Ten-thousandths. 922337203685477.58075 is a tie between 5807 and 5808 at the end; the even
    // 5808 is above the maximum, so the row overflows. The negative limit reaches one step further
    // and does accept 5808.
    std::int64_t cy;
    ErrorNumber error;
  };
  // clang-format off
  const Row rows[] = {
      {u"12.50",                         125000,                kOk},
      {u"1.00005",                       10000,                 kOk},  // half to the even 1.0000
      {u"1.00015",                       10002,                 kOk},
      {u"1.000050000000000000000000001", 10001,                 kOk},
      {u"-1.00005",                      -10000,                kOk},
      {u"-1.00015",                      -10002,                kOk},
      {u"1.2345678901234567890123456789", 12346,                kOk},
      {u"922337203685477.5807",          9223372036854775807,   kOk},
      {u"922337203685477.58065",         9223372036854775806,   kOk},
      {u"922337203685477.58075",         0,                     ErrorNumber::kOverflow},
      {u"922337203685477.5808",          0,                     ErrorNumber::kOverflow},
      {u"-922337203685477.5808",         INT64_MIN,             kOk},
      {u"-922337203685477.5809",         0,                     ErrorNumber::kOverflow},
      {u"1000000000000000000",           0,                     ErrorNumber::kOverflow},
      {u"79228162514264337593543950335", 0,                     ErrorNumber::kOverflow},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.written));
    std::int64_t got = 0;
    // CCur has to round the decimal itself. Going through a double would lose the last digit of
    // 1.000050000000000000000000001 and give 10000 instead of 10001.
    EXPECT_EQ(ErrorOf([&] { got = CCur(Dec(row.written)); }), row.error);
    if (row.error == kOk) {
      EXPECT_EQ(got, row.cy);
    }
  }
}

TEST(DecimalTest, OtherConversions) {
  // Just under the half, so it rounds down to the maximum; with exactly .5 the next line rounds up
  // to an even number that is out of range.
  EXPECT_EQ(CLng(Dec(u"2147483647.4999999999")), 2147483647);
  EXPECT_EQ(ErrorOf([] { CLng(Dec(u"2147483647.5")); }), ErrorNumber::kOverflow);
  EXPECT_EQ(CLng(Dec(u"-2147483648.5")), -2147483648);
  EXPECT_EQ(CDbl(Dec(u"0.1")), 0.1);
  EXPECT_EQ(CDbl(Dec(u"-123.45")), -123.45);
  // The nearest double, equal to the one the compiler makes from the shorter literal.
  EXPECT_EQ(CDbl(Dec(u"1.2345678901234567890123456789")), 1.2345678901234567);
  EXPECT_EQ(CDbl(Dec(u"79228162514264337593543950335")), 79228162514264337593543950335.0);
  // Non-zero in the last of 28 places still counts as true, so the value must not be rounded
  // before the test.
  EXPECT_TRUE(CBool(Dec(u"-0.0000000000000000000000000001")));
  EXPECT_FALSE(CBool(Dec(u"0.00")));
  struct FloorRow {
    // Both are decimal texts. The floor goes away from zero for negatives: -0.5 gives -1. The long
    // row has a whole part of more than 64 bits, so stepping down by one has to work on the full
    // 96 bits.
    std::u16string_view written, floor;
  } floors[] = {{u"2.5", u"2"}, {u"-2.5", u"-3"}, {u"-0.5", u"-1"},
                {u"0.5", u"0"}, {u"-3", u"-3"},   {u"-79228162514264337593543950.335", u"-79228162514264337593543951"}};
  for (const FloorRow& row : floors) {
    Variant f = Int(Dec(row.written));
    // The result stays a decimal, as a double could not hold the long row exactly.
    EXPECT_EQ(f.Raw().vt, VT_DECIMAL);
    EXPECT_EQ(TextOf(f).View(), row.floor) << Narrow(row.written);
  }
  // 2.50 and 2.5 differ in scale but not in value, and the value is compared.
  EXPECT_TRUE(Cond(Equal(Dec(u"2.50"), R8(2.5))));
  // Through a typed reference, as a late-bound client passes a decimal variable.
  Variant target = Dec(u"-123.45");
  // A separate DECIMAL for the reference to point at. It belongs to the test, so it has to outlive
  // the reference variant.
  DECIMAL held = target.Raw().decVal;
  Variant ref;
  ref.Raw().vt = VT_BYREF | VT_DECIMAL;
  ref.Raw().pdecVal = &held;
  EXPECT_EQ(TextOf(ref).View(), u"-123.45");
  // Reads through a copy of the reference variant: the amount must come out the same, -123.45 *
  // 10000.
  EXPECT_EQ(CCur(Variant::CopyOf(ref)), -1234500);
}

TEST(ErrorTest, NumbersAndStatuses) {
  for (ErrorNumber number :
       {ErrorNumber::kInvalidArgument, ErrorNumber::kOverflow, ErrorNumber::kOutOfMemory, ErrorNumber::kSubscript,
        ErrorNumber::kTypeMismatch, ErrorNumber::kInvalidNull, ErrorNumber::kObjectRequired}) {
    Error e = Error::OfNumber(number);
    EXPECT_EQ(e.Number(), number);
    // A script error number becomes a status by adding it to 0x800A0000, so out of memory, number
    // 7, is 0x800A0007.
    EXPECT_EQ(static_cast<std::uint32_t>(e.Hresult()), 0x800A0000u + static_cast<unsigned>(number));
    EXPECT_FALSE(e.Description().empty()) << static_cast<int>(number);
    // Errors made from a number are our own; the flag is kept for statuses that came from
    // elsewhere.
    EXPECT_FALSE(e.FromHost());
  }
  // The way back: a status in the 0x800A0000 range with a number in its low bits is recognised as
  // that number. The description given is kept in place of the standard one.
  Error control = Error::OfStatus(HresultOf(ErrorNumber::kInvalidNull), u"from host");
  EXPECT_EQ(control.Number(), ErrorNumber::kInvalidNull);
  EXPECT_EQ(control.Description(), u"from host");
  // A status that is not an error number keeps all its bits: E_FAIL stays
  // 0x80004005 and never reads as error number 0x4005.
  for (HRESULT status : {E_FAIL, E_ACCESSDENIED}) {
    Error other = Error::OfStatus(status, u"");
    EXPECT_EQ(other.Hresult(), status);
    // With no number to extract, the whole status is stored as the number, so nothing is lost and
    // it cannot be mistaken for a script error.
    EXPECT_EQ(static_cast<int>(other.Number()), static_cast<int>(status));
    EXPECT_TRUE(other.FromHost());
  }
  // A control status without a number is still a failure, never number 0.
  Error bare = Error::OfStatus(static_cast<HRESULT>(0x800A0000u), u"");
  // The low bits are 0, and taking them as the number would give kNone, which means no error. The
  // full status is kept instead.
  EXPECT_EQ(static_cast<int>(bare.Number()), static_cast<int>(0x800A0000u));
  ErrorTrap trap;
  // The same status through a trap: the step must count as failed and leave a number other than
  // kNone, or a script testing the number would carry on as if nothing had happened.
  EXPECT_FALSE(trap.Step([] { throw Error::OfStatus(static_cast<HRESULT>(0x800A0000u), u""); }));
  EXPECT_NE(trap.Number(), ErrorNumber::kNone);
  // Another object's E_OUTOFMEMORY stays its own: 7 is for our allocations.
  try {
    RaiseHresult(E_OUTOFMEMORY);
  } catch (const Error& e) {
    // The status comes back whole and marked as the host's. It must not turn into the number that
    // a failed allocation of our own gets.
    EXPECT_EQ(e.Hresult(), E_OUTOFMEMORY);
    EXPECT_TRUE(e.FromHost());
  }
}

// A host status and an error number are different types: a status cannot be
// raised as a number, nor a number passed where a status is wanted, without a
// cast that shows it.
template <class T>
concept RaisesAsNumber = requires(T v) {
  // Only has to compile, it is not run. If the call is ill-formed for T, the concept is false
  // instead of stopping the build.
  Error::OfNumber(v);
};
template <class T>
concept RaisesAsStatus = requires(T v) {
  // The mirror of the concept above. The text argument is correct, so the answer depends on the
  // type of the first argument.
  Error::OfStatus(v, std::u16string{});
};
static_assert(!RaisesAsNumber<HRESULT>);
// HRESULT is an integer type, so a plain int has to be refused as well.
static_assert(!RaisesAsNumber<int>);
static_assert(RaisesAsNumber<ErrorNumber>);
static_assert(!RaisesAsStatus<ErrorNumber>);
// Rules out an implicit conversion, which would let a status slip into any function that takes an
// error number.
static_assert(!std::is_convertible_v<HRESULT, ErrorNumber>);
// No constructor from a bare status or number either: the caller has to choose OfStatus or
// OfNumber by name.
static_assert(!std::is_constructible_v<Error, HRESULT>);
static_assert(!std::is_constructible_v<Error, ErrorNumber>);
// Raise takes a number, and this keeps a status out. Taking its address also needs a single Raise;
// a second overload would break this line.
static_assert(!std::is_invocable_v<decltype(&Raise), HRESULT>);

TEST(ErrorTrapTest, FailedStepIsAbandonedAndTheNextRuns) {
  ErrorTrap trap;
  EXPECT_EQ(trap.Number(), ErrorNumber::kNone);
  int assigned = 0;
  // Step runs the action at once and reports false if it threw. The exception ends here, so the
  // test goes on with the next statement.
  EXPECT_FALSE(trap.Step([&] {
    // 40000 is above the 16-bit limit of 32767, so the conversion raises and the rest of the step
    // is skipped.
    std::int16_t n = CInt(I4(40000));
    assigned = n;  // never reached
  }));
  EXPECT_EQ(assigned, 0);
  EXPECT_EQ(trap.Number(), ErrorNumber::kOverflow);
  // A step that works returns true but does not reset the number, so the return value and the
  // number can tell different stories.
  EXPECT_TRUE(trap.Step([&] { assigned = 1; }));
  EXPECT_EQ(assigned, 1);
  EXPECT_EQ(trap.Number(), ErrorNumber::kOverflow);  // kept until cleared
  EXPECT_FALSE(trap.Step([] { CStr(Null()); }));
  EXPECT_EQ(trap.Number(), ErrorNumber::kInvalidNull);  // a later failure replaces it
  // Not one of our Error objects, yet the trap catches it too and gives it a number, so a failed
  // allocation does not escape from a step.
  EXPECT_FALSE(trap.Step([] { throw std::bad_alloc(); }));
  EXPECT_EQ(trap.Number(), ErrorNumber::kOutOfMemory);
  // The way back to kNone, as a successful step leaves the old number in place.
  trap.Clear();
  EXPECT_EQ(trap.Number(), ErrorNumber::kNone);
}

}  // namespace
}  // namespace vexlo::test
