// VARIANT layout and the copy and clear services: owned payloads are copied
// deeply, references are followed only by VariantCopyInd.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "vexlo/platform/com.h"

namespace {

using vexlo::platform::AsOle;
using vexlo::platform::View;

// The length is passed along, so embedded NULs are kept. The caller owns the result.
BSTR Alloc(std::u16string_view text) { return SysAllocStringLen(AsOle(text.data()), static_cast<UINT>(text.size())); }

// A local VARIANT starts with indeterminate contents, and clearing or copying onto it would act on
// a random vt; VariantInit makes it VT_EMPTY first.
VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// The result owns its text. Plain assignment of a VARIANT copies only the pointer, so just one of
// the copies may be cleared.
VARIANT OfBstr(std::u16string_view text) {
  VARIANT v = Empty();
  v.vt = VT_BSTR;
  v.bstrVal = Alloc(text);
  return v;
}

// Counts its references; never deletes itself.
class Counted : public IUnknown {
 public:
  // Offers no interface at all; the out pointer is nulled, as COM asks on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts with the reference of the test itself, which keeps the object on its stack.
  ULONG refs = 1;
};

// Eight bytes of type and reserved words come before a 16-byte payload, which gives 24. The
// payload has room for two pointers, the second at offset 16, so these numbers hold for a 64-bit
// build.
TEST(VariantLayout, MatchesTheAutomationContract) {
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(alignof(VARIANT), 8u);
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, wReserved1), 2u);
  EXPECT_EQ(offsetof(VARIANT, wReserved3), 6u);
  EXPECT_EQ(offsetof(VARIANT, llVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, byref), 8u);
  EXPECT_EQ(offsetof(VARIANT, pRecInfo), 16u);
  EXPECT_EQ(sizeof(VARTYPE), 2u);
}

TEST(VariantCopy, BstrIsCopiedDeeplyWithItsExactByteLength) {
  VARIANT src = Empty();
  src.vt = VT_BSTR;
  // An odd length tells a copy by bytes from a copy by units: counted in units, 3 bytes would
  // shrink to 2.
  src.bstrVal = SysAllocStringByteLen("abc", 3);
  VARIANT dst = OfBstr(u"old");  // freed by the copy
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dst.bstrVal), 3u);
  VariantClear(&src);
  VariantClear(&dst);
}

// The copy must not turn null into an allocated empty text. Neither variant owns memory here, so
// nothing is cleared.
TEST(VariantCopy, NullBstrStaysNull) {
  VARIANT src = Empty(), dst = Empty();
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(dst.bstrVal, nullptr);
}

// Clearing the destination first would free the very text to be copied, so the pointer has to come
// through unchanged.
TEST(VariantCopy, OntoItselfKeepsTheValue) {
  VARIANT v = OfBstr(u"abc");
  BSTR before = v.bstrVal;
  ASSERT_EQ(VariantCopy(&v, &v), S_OK);
  EXPECT_EQ(v.bstrVal, before);
  EXPECT_EQ(View(v.bstrVal), u"abc");
  VariantClear(&v);
}

// The copy shares the object and adds one reference, 1 to 2; clearing the copy takes it back to 1.
// src is left uncleared because its pointer stands for the reference the object started with.
TEST(VariantCopy, ObjectGetsAReferenceAndClearGivesItBack) {
  Counted object;
  VARIANT src = Empty(), dst = Empty();
  src.vt = VT_UNKNOWN;
  src.punkVal = &object;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.punkVal, &object);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(VariantClear(&dst), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantCopy, ByRefCopiesTheReferenceOnly) {
  BSTR owned = Alloc(u"abc");
  VARIANT src = Empty(), dst = Empty();
  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &owned;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(dst.pbstrVal, &owned);
  // Clearing a reference leaves the referenced text to its owner.
  EXPECT_EQ(VariantClear(&dst), S_OK);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  EXPECT_EQ(View(owned), u"abc");
  SysFreeString(owned);
}

TEST(VariantCopy, ArrayIsCopiedElementByElement) {
  VARIANT src = Empty(), dst = Empty();
  src.vt = VT_ARRAY | VT_VARIANT;
  src.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(src.parray, nullptr);
  auto* in = static_cast<VARIANT*>(src.parray->pvData);
  // The array takes over this text; clearing src later destroys the array together with its
  // elements.
  in[0] = OfBstr(u"x");
  // New elements are zeroed, which is VT_EMPTY, so the fields can be set without VariantInit.
  in[1].vt = VT_I4;
  in[1].lVal = 7;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_NE(dst.parray, src.parray);
  auto* out = static_cast<VARIANT*>(dst.parray->pvData);
  EXPECT_NE(out[0].bstrVal, in[0].bstrVal);
  EXPECT_EQ(View(out[0].bstrVal), u"x");
  EXPECT_EQ(out[1].vt, VT_I4);
  EXPECT_EQ(out[1].lVal, 7);
  VariantClear(&src);
  VariantClear(&dst);
}

// The old value must be released before the new one goes in, and a locked array cannot be
// released. The copy therefore fails with the lock's error and dst still owns its array, which
// clears normally once unlocked.
TEST(VariantCopy, LockedDestinationFailsAndKeepsItsArray) {
  VARIANT dst = Empty();
  dst.vt = VT_ARRAY | VT_I4;
  dst.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(dst.parray, &data), S_OK);
  VARIANT src = OfBstr(u"abc");
  EXPECT_EQ(VariantCopy(&dst, &src), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(dst.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(VariantClear(&dst), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(dst.parray);
  EXPECT_EQ(VariantClear(&dst), S_OK);
  VariantClear(&src);
}

TEST(VariantClear, FreesTheTextAndLeavesEmpty) {
  VARIANT v = OfBstr(u"abc");
  // A nonzero reserved word shows that clearing resets it as well as vt.
  v.wReserved1 = 5;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.wReserved1, 0);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// dst is used again for each step without being cleared between them, so every copy also has to
// release what the one before left there. The variants that refer to something own nothing; text
// and inner are freed separately at the end.
TEST(VariantCopyInd, FollowsReferencesToOwnedCopies) {
  BSTR text = Alloc(u"abc");
  LONG number = 42;
  VARIANT inner = OfBstr(u"in");
  VARIANT src = Empty();

  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &text;
  VARIANT dst = Empty();
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, text);
  EXPECT_EQ(View(dst.bstrVal), u"abc");

  src.vt = VT_BYREF | VT_I4;
  src.plVal = &number;
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);  // frees the text copied before
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 42);

  // A reference to a VARIANT yields the value inside it, not a variant within a variant.
  src.vt = VT_BYREF | VT_VARIANT;
  src.pvarVal = &inner;
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, inner.bstrVal);
  EXPECT_EQ(View(dst.bstrVal), u"in");

  VariantClear(&dst);
  VariantClear(&inner);
  SysFreeString(text);
}

// Source and destination are the same, so the reference must be read before the result overwrites
// it. Afterwards v owns a copy, and the original text is still the test's to free.
TEST(VariantCopyInd, InPlaceReplacesTheReferenceByTheValue) {
  BSTR text = Alloc(u"abc");
  VARIANT v = Empty();
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &text;
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_NE(v.bstrVal, text);
  EXPECT_EQ(View(v.bstrVal), u"abc");
  VariantClear(&v);
  SysFreeString(text);
}

TEST(VariantCopyInd, ArrayReferenceGivesACopyOfTheArray) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 1, 1);
  static_cast<BSTR*>(array->pvData)[0] = Alloc(u"e");
  VARIANT src = Empty(), dst = Empty();
  src.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
  src.pparray = &array;
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
  // Only VT_BYREF is dropped from the type; the array flag and the element kind stay.
  EXPECT_EQ(dst.vt, VT_ARRAY | VT_BSTR);
  ASSERT_NE(dst.parray, array);
  EXPECT_EQ(View(static_cast<BSTR*>(dst.parray->pvData)[0]), u"e");
  VariantClear(&dst);
  SafeArrayDestroy(array);
}

// Only one level of reference is followed, so a variant that itself holds a reference is refused,
// and so is a null pointer.
TEST(VariantCopyInd, RefusesWhatItCannotFollowAndLeavesTheDestination) {
  VARIANT inner = Empty();
  LONG number = 1;
  inner.vt = VT_BYREF | VT_I4;
  inner.plVal = &number;
  struct Case {
    VARTYPE vt;
    void* byref;
    HRESULT expected;
  } const cases[] = {
      {VT_BYREF | VT_VARIANT, &inner, E_INVALIDARG},  // a reference to a reference
      {VT_BYREF | VT_I4, nullptr, E_INVALIDARG},
      {VT_BYREF | VT_RECORD, &number, DISP_E_BADVARTYPE},
  };
  for (const auto& c : cases) {
    VARIANT src = Empty();
    src.vt = c.vt;
    src.byref = c.byref;
    // The text must survive each failure, which means the source is checked before the destination
    // is released.
    VARIANT dst = OfBstr(u"kept");
    EXPECT_EQ(VariantCopyInd(&dst, &src), c.expected) << "vt " << c.vt;
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_EQ(View(dst.bstrVal), u"kept");
    VariantClear(&dst);
  }
}

TEST(ValueWidth, IsTheSizeOfTheKindsPayloadField) {
  // The widths come from the fields of a real VARIANT, so the table follows the platform's own
  // sizes. The flags count too: VT_I4 has width 4, but with VT_BYREF or VT_ARRAY added it has 0.
  VARIANT v = Empty();
  struct Row {
    VARTYPE vt;
    std::size_t width;
  } const rows[] = {
      {VT_I1, sizeof v.cVal},
      {VT_UI1, sizeof v.bVal},
      {VT_I2, sizeof v.iVal},
      {VT_UI2, sizeof v.uiVal},
      {VT_BOOL, sizeof v.boolVal},
      {VT_I4, sizeof v.lVal},
      {VT_UI4, sizeof v.ulVal},
      {VT_INT, sizeof v.intVal},
      {VT_UINT, sizeof v.uintVal},
      {VT_ERROR, sizeof v.scode},
      {VT_R4, sizeof v.fltVal},
      {VT_R8, sizeof v.dblVal},
      {VT_DATE, sizeof v.date},
      {VT_CY, sizeof v.cyVal},
      {VT_I8, sizeof v.llVal},
      {VT_UI8, sizeof v.ullVal},
      {VT_BSTR, sizeof v.bstrVal},
      {VT_DISPATCH, sizeof v.pdispVal},
      {VT_UNKNOWN, sizeof v.punkVal},
      // No value of its own, or not stored by value.
      {VT_EMPTY, 0},
      {VT_NULL, 0},
      {VT_VARIANT, 0},
      {VT_DECIMAL, 0},
      {VT_RECORD, 0},
      {VT_BYREF | VT_I4, 0},
      {VT_ARRAY | VT_I4, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(vexlo::platform::ValueWidth(row.vt), row.width) << "vt " << row.vt;
}

TEST(ReadReferent, ReadsThePayloadOfEachKindAtItsWidth) {
  struct Row {
    VARTYPE base;
    std::size_t width;
  } const rows[] = {
      {VT_I1, 1},
      {VT_UI1, 1},
      {VT_I2, 2},
      {VT_UI2, 2},
      {VT_BOOL, 2},
      {VT_I4, 4},
      {VT_UI4, 4},
      {VT_INT, 4},
      {VT_UINT, 4},
      {VT_ERROR, 4},
      {VT_R4, 4},
      {VT_R8, 8},
      {VT_DATE, 8},
      {VT_I8, 8},
      {VT_UI8, 8},
      {VT_CY, 8},
      {VT_BSTR, sizeof(void*)},
      {VT_DISPATCH, sizeof(void*)},
      {VT_UNKNOWN, sizeof(void*)},
      {VT_ARRAY | VT_I4, sizeof(void*)},
  };
  // Distinct bytes, so that a read too short or too long shows.
  const LONGLONG pattern = 0x1122334455667788;
  // The pointer kinds get the pattern as their bits, which are compared and not followed. out must
  // therefore not be cleared: for VT_BSTR that would free an address that was never allocated.
  for (const Row& row : rows) {
    LONGLONG referent = pattern;
    VARIANT ref = Empty();
    ref.vt = VT_BYREF | row.base;
    ref.byref = &referent;
    VARIANT out = Empty();
    ASSERT_TRUE(vexlo::platform::ReadReferent(ref, out)) << "vt " << row.base;
    EXPECT_EQ(out.vt, row.base);
    LONGLONG zero = 0;
    EXPECT_EQ(std::memcmp(&out.llVal, &referent, row.width), 0) << "vt " << row.base;
    // The rest of the eight bytes must be zero. For VT_I2 on a little-endian machine, the bytes 88
    // 77 are followed by six zeros; at width 8 nothing is left and the comparison of no bytes
    // gives 0.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&out.llVal) + row.width, &zero, sizeof zero - row.width), 0)
        << "vt " << row.base;
  }

  // A DECIMAL lies over the whole variant from its first byte, with its reserved word in the place
  // of vt. Copied as a block it would leave 0 there, so the type check shows that vt is right
  // after the value is in.
  DECIMAL decimal{};
  decimal.scale = 2;
  decimal.sign = DECIMAL_NEG;
  decimal.Hi32 = 3;
  decimal.Lo64 = 12345;
  VARIANT ref = Empty();
  ref.vt = VT_BYREF | VT_DECIMAL;
  ref.pdecVal = &decimal;
  VARIANT out = Empty();
  ASSERT_TRUE(vexlo::platform::ReadReferent(ref, out));
  EXPECT_EQ(out.vt, VT_DECIMAL);
  EXPECT_EQ(out.decVal.scale, 2);
  EXPECT_EQ(out.decVal.sign, DECIMAL_NEG);
  EXPECT_EQ(out.decVal.Hi32, 3u);
  EXPECT_EQ(out.decVal.Lo64, 12345u);
}

TEST(ReadReferent, RefusesWhatItCannotReadAndLeavesOut) {
  LONG number = 1;
  VARIANT inner = Empty();
  struct Case {
    VARTYPE vt;
    void* byref;
  } const cases[] = {
      {VT_I4, &number},                 // not by reference
      {VT_BYREF | VT_I4, nullptr},      // nothing to read
      {VT_BYREF | VT_VARIANT, &inner},  // the caller follows these
      {VT_BYREF | VT_EMPTY, &number},
      {VT_BYREF | VT_RECORD, &number},
  };
  for (const Case& c : cases) {
    VARIANT ref = Empty();
    ref.vt = c.vt;
    ref.byref = c.byref;
    VARIANT out = Empty();
    // A value set beforehand makes any write to out visible. VT_BYREF | VT_VARIANT is refused
    // here, though VariantCopyInd accepts it.
    out.vt = VT_I2;
    out.iVal = 7;
    EXPECT_FALSE(vexlo::platform::ReadReferent(ref, out)) << "vt " << c.vt;
    EXPECT_EQ(out.vt, VT_I2);
    EXPECT_EQ(out.iVal, 7);
  }
}

}  // namespace
