// One-dimensional SAFEARRAY vectors: bounds, element kinds, copy, locks.
#include <gtest/gtest.h>

#include <string_view>

#include "vexlo/platform/com.h"

namespace {

using vexlo::platform::AsOle;
using vexlo::platform::View;

TEST(SafeArray, VectorDescribesItsElementsAndBounds) {
  // The upper bound is lbound + count - 1: from -5 with 3 elements it is -3, and from 1 with none
  // it is 0. The sizes 8 for pointers and 24 for VARIANT are those of a 64-bit build.
  struct Case {
    VARTYPE vt;
    LONG lbound;
    ULONG count;
    ULONG elementSize;
    LONG ubound;
  } const cases[] = {
      {VT_I4, 0, 3, 4, 2},       {VT_UI1, 0, 1, 1, 0},       {VT_I2, 0, 1, 2, 0},   {VT_BOOL, 0, 1, 2, 0},
      {VT_R8, 0, 1, 8, 0},       {VT_CY, 0, 1, 8, 0},        {VT_BSTR, 0, 1, 8, 0}, {VT_VARIANT, 0, 2, 24, 1},
      {VT_DISPATCH, 0, 1, 8, 0}, {VT_VARIANT, 0, 0, 24, -1},  // no elements: one below the lower bound
      {VT_I4, 1, 0, 4, 0},       {VT_I4, -5, 3, 4, -3},
  };
  for (const auto& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(c.vt, c.lbound, c.count);
    ASSERT_NE(psa, nullptr) << "vt " << c.vt;
    // No case has 99 as a bound, so a getter that reports success without writing is noticed.
    LONG lbound = 99, ubound = 99;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(psa->cbElements, c.elementSize) << "vt " << c.vt;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lbound), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ubound), S_OK);
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(lbound, c.lbound);
    EXPECT_EQ(ubound, c.ubound) << "vt " << c.vt << " lbound " << c.lbound << " count " << c.count;
    EXPECT_EQ(vt, c.vt);
    EXPECT_NE(psa->fFeatures & FADF_HAVEVARTYPE, 0);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST(SafeArray, RefusesElementKindsWithoutASize) {
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_RECORD}) EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
}

TEST(SafeArray, OnlyDimensionOneExists) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  LONG bound = 0;
  // Dimensions are numbered from 1, so these are the neighbours on both sides of the only one.
  for (UINT dim : {0u, 2u}) {
    EXPECT_EQ(SafeArrayGetLBound(psa, dim, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, dim, &bound), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  SafeArrayDestroy(psa);
}

TEST(SafeArray, CopyOwnsItsTextsAndKeepsNullOnes) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 2, 3);
  // pvData is indexed from 0 whatever the lower bound is: in[0] is the element with index 2. in[1]
  // is not set, as new elements start zeroed, which for a BSTR means null.
  auto* in = static_cast<BSTR*>(psa->pvData);
  in[0] = SysAllocString(AsOle(u"a"));
  in[2] = SysAllocString(AsOle(u"\u4E2D"));
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  LONG lbound = 0;
  SafeArrayGetLBound(copy, 1, &lbound);
  EXPECT_EQ(lbound, 2);
  auto* out = static_cast<BSTR*>(copy->pvData);
  // Different pointers show that each array has a text of its own to free.
  EXPECT_NE(out[0], in[0]);
  EXPECT_EQ(View(out[0]), u"a");
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(View(out[2]), u"\u4E2D");
  // Frees the source's texts first; had the copy shared them, the next check would read freed
  // memory.
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(View(out[0]), u"a");  // still valid after the source is gone
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST(SafeArray, CopyOfPlainNumbers) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  static_cast<double*>(psa->pvData)[1] = 2.5;
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  EXPECT_EQ(static_cast<double*>(copy->pvData)[1], 2.5);
  SafeArrayDestroy(psa);
  SafeArrayDestroy(copy);
  // Copying no array succeeds and sets the result to null. The earlier copy is destroyed before
  // this, since its pointer is overwritten here.
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

TEST(SafeArray, LockedArrayCannotBeDestroyed) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  // Locks are counted: after two accesses and one release the array is still locked, so destroying
  // it is refused and it stays usable.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // One release too many is an error and does not disturb the count, for the array can then be
  // destroyed.
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

}  // namespace
