/*
 * Checks who owns the contents of a Variant when it is copied, moved, read through references or
 * assigned over. Pointer comparisons show whether a copy has its own string or array, and a
 * counted object shows when a replaced value is released.
 */
#include "vexlo/values/variant.h"

#include <gtest/gtest.h>

#include "value_support.h"

namespace vexlo::test {
namespace {

TEST(VariantTest, CopyIsDeepAndMoveEmptiesTheSource) {
  Variant text = T(u"abc");
  Variant copy = text;
  EXPECT_NE(copy.Raw().bstrVal, text.Raw().bstrVal);
  EXPECT_EQ(platform::View(copy.Raw().bstrVal), u"abc");

  Variant array = TextArray({u"x"});
  Variant arrayCopy = array;
  EXPECT_NE(arrayCopy.Raw().parray, array.Raw().parray);

  Variant moved = std::move(text);
  EXPECT_EQ(platform::View(moved.Raw().bstrVal), u"abc");
  EXPECT_TRUE(text.IsEmpty());  // moved-from is Empty by contract
}

TEST(VariantTest, CopyOfFollowsReferencesToTheCallersValue) {
  Variant callers = T(u"caller");
  Variant ref = Ref(callers);
  Variant refRef = Ref(ref);
  EXPECT_EQ(refRef.Kind(), VT_BSTR);
  Variant own = Variant::CopyOf(refRef);
  EXPECT_EQ(own.Raw().vt, VT_BSTR);  // no reference left
  EXPECT_NE(own.Raw().bstrVal, callers.Raw().bstrVal);
  EXPECT_EQ(platform::View(own.Raw().bstrVal), u"caller");

  // The type claims a reference to another VARIANT, but no target was ever set; both ways of
  // following it must raise an error instead of reading through it.
  Variant dangling;
  dangling.Raw().vt = VT_BYREF | VT_VARIANT;
  EXPECT_EQ(ErrorOf([&] { Variant copy = Variant::CopyOf(dangling); }), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { Peek(dangling); }), ErrorNumber::kTypeMismatch);
}

TEST(VariantTest, AssignReplacesAndReleasesTheOldValue) {
  auto object = TestObject::Returning(T(u"x"));
  Variant callers = Variant::Dispatch(object.Get());
  // One reference belongs to the local holder and one to the variant; only the variant's may go
  // when it is assigned over.
  EXPECT_EQ(object->References(), 2u);
  Assign(callers.Raw(), T(u"trimmed"));
  EXPECT_EQ(object->References(), 1u);
  EXPECT_EQ(callers.Kind(), VT_BSTR);
  EXPECT_EQ(platform::View(callers.Raw().bstrVal), u"trimmed");
}

}  // namespace
}  // namespace vexlo::test
