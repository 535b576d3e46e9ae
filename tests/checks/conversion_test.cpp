/*
 * Checks chkbool and chkmoney, which tell whether a value converts to a Boolean or to a currency
 * amount. In the cases here a value that cannot be converted or read gives false and not an error,
 * even for Null, arrays and failing objects. One table drives both checks, and two further tests
 * follow chains of references and count the references to an object. Arguments must come out of
 * the calls unchanged.
 */
#include <vector>

#include "check_support.h"
#include "vexlo/checks/checks.h"

namespace vexlo::test {
namespace {

// An argument with the verdicts of chkbool and chkmoney, in that order.
struct Row {
  Variant arg;
  Outcome chkbool;
  Outcome chkmoney;
};

// Currency is a 64-bit integer scaled by 10,000, so the largest amount is 922337203685477.5807 and
// the smallest -922337203685477.5808. A fifth decimal is rounded before the range is tested:
// .58074 becomes .5807 and fits. Numbers such as 1e300 are still valid Booleans, while "True" is a
// Boolean but no amount.
TEST(ConversionChecks, VerdictPerArgument) {
  // clang-format off
  const std::vector<Row> rows = {
      {Variant(),                               kTrue,  kTrue},
      {Variant::Null(),                         kFalse, kFalse},
      {Variant::Bool(true),                     kTrue,  kTrue},
      {Variant::Bool(false),                    kTrue,  kTrue},
      {Variant::I2(0),                          kTrue,  kTrue},
      {Variant::I4(-2147483647 - 1),            kTrue,  kTrue},
      {Variant::R8(123.45),                     kTrue,  kTrue},
      {Variant::R8(1e300),                      kTrue,  kFalse},
      {Variant::R8(-1e300),                     kTrue,  kFalse},
      {Variant::R4(1e20f),                      kTrue,  kFalse},
      {Variant::Cy(INT64_MAX),                  kTrue,  kTrue},
      {Text(u"True"),                           kTrue,  kFalse},
      {Text(u"false"),                          kTrue,  kFalse},
      {Text(u"TRUE"),                           kTrue,  kFalse},
      {Text(u"0"),                              kTrue,  kTrue},
      {Text(u"1"),                              kTrue,  kTrue},
      {Text(u"-2.5"),                           kTrue,  kTrue},
      {Text(u" 5 "),                            kTrue,  kTrue},
      {Text(u"1e3"),                            kTrue,  kTrue},
      {Text(u"1e20"),                           kTrue,  kFalse},
      {Text(u"922337203685477.5807"),           kTrue,  kTrue},
      {Text(u"922337203685477.58074"),          kTrue,  kTrue},
      {Text(u"922337203685477.58075"),          kTrue,  kFalse},  // rounds half to even: .5808
      {Text(u"922337203685477.5808"),           kTrue,  kFalse},
      {Text(u"922337203685478"),                kTrue,  kFalse},
      {Text(u"-922337203685477.5808"),          kTrue,  kTrue},
      {Text(u"-922337203685477.5809"),          kTrue,  kFalse},
      {Text(u""),                               kFalse, kFalse},
      {Text(u"   "),                            kFalse, kFalse},
      {Text(u"abc"),                            kFalse, kFalse},
      {Text(u"12abc"),                          kFalse, kFalse},
      {Text(u"yes"),                            kFalse, kFalse},
      {ObjectOf(Text(u"5")),                    kTrue,  kTrue},
      {ObjectOf(Text(u"true")),                 kTrue,  kFalse},
      {ObjectOf(Variant::Null()),               kFalse, kFalse},
      {FailingObject(),                         kFalse, kFalse},
      {Object(TestObject::Failing(static_cast<HRESULT>(0x800A0000))), kFalse, kFalse},  // a failure numbered 0
      {Array(),                                 kFalse, kFalse},
  };
  // clang-format on
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(row.arg));
    // For an object this compares the pointer and kind only, not the state of the object.
    Snapshot before(row.arg);
    EXPECT_EQ(Call(chkbool, row.arg.Raw()), row.chkbool);
    EXPECT_EQ(Call(chkmoney, row.arg.Raw()), row.chkmoney);
    EXPECT_TRUE(before.Same(row.arg.Raw()));
  }
}

// A script variable passed on as a borrowed reference is read through.
TEST(ConversionChecks, ReadsThroughReferences) {
  Variant owner = Variant::Text(u"12abc");
  // A reference to the slot inside owner, not to the text. Assigning to owner later therefore
  // changes what the chain below leads to.
  BSTR& held = owner.Raw().bstrVal;
  // Both VARIANTs only borrow: outer points to text, which points to the slot. They own nothing
  // and need no clearing, but owner must outlive them.
  VARIANT text{};
  text.vt = VT_BYREF | VT_BSTR;
  text.pbstrVal = &held;
  VARIANT outer{};
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &text;
  EXPECT_EQ(Call(chkbool, outer), kFalse);
  // The same outer now leads to "7", so a new verdict shows that the call follows both references
  // each time.
  owner = Variant::Text(u"7");
  EXPECT_EQ(Call(chkbool, outer), kTrue);
  EXPECT_EQ(Call(chkmoney, outer), kTrue);
  EXPECT_EQ(text.pbstrVal, &held);
}

// The object's default value is read and the object is left with its references.
TEST(ConversionChecks, ObjectIsJudgedByItsDefaultValue) {
  auto object = TestObject::Returning(Text(u"5"));
  Variant arg = Object(object);
  // Counted after arg has taken its own reference, so the comparison at the end measures only what
  // the call adds or releases.
  ULONG refs = object->References();
  EXPECT_EQ(Call(chkmoney, arg.Raw()), kTrue);
  // At least one read shows that the verdict comes from the default value; the exact number of
  // reads is left open.
  EXPECT_GE(object->Reads(), 1);
  EXPECT_EQ(object->References(), refs);
}

}  // namespace
}  // namespace vexlo::test
