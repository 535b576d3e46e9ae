// The object itself: its interfaces, the call frame's self-reference and the
// early-bound (vtable) side of _function.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fake_object.h"
#include "script.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

// Drives one object two ways, through IDispatch and through direct calls on _function, and checks
// pointers, statuses and reference counts after each. The Object tests create their own instance
// and follow it with CountOf and LiveObjects; two of them pass a TestObject whose OnRead callback
// looks at the object in the middle of a call. The EarlyBound tests share a fixture that queries a
// new object for _function, and there the HRESULT itself carries the failure.
TEST(Object, InterfacesAndIdentity) {
  ComPtr<IDispatch> o = NewObject();
  struct Row {
    const char* what;
    const IID& iid;
    HRESULT expected;
  } rows[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"_function", IID__function, S_OK},
      {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"the class identifier", CLSID_function, E_NOINTERFACE},
      {"IID_NULL", IID_NULL, E_NOINTERFACE},
  };
  for (const Row& row : rows) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(o->QueryInterface(row.iid, p.PutVoid()), row.expected) << row.what;
    // The pointer starts out null and must be set exactly when the query succeeds.
    EXPECT_EQ(static_cast<bool>(p), row.expected == S_OK) << row.what;
  }
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(o.As(IID_ISupportErrorInfo, &support), S_OK);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(o.As(IID_IUnknown, &a), S_OK);
  ASSERT_EQ(support.As(IID_IUnknown, &b), S_OK);
  // COM identity: asking for IUnknown through any interface of an object must give the same
  // pointer, since callers compare objects that way.
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__function), S_OK);
  // S_FALSE is a success code, so a SUCCEEDED test would not tell this answer from S_OK.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  EXPECT_EQ(o->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(Object, NoTypeInformationOnThisPlatform) {
  ComPtr<IDispatch> o = NewObject();
  // A nonzero start, so that the zero below proves the call wrote the count.
  UINT count = 9;
  EXPECT_EQ(o->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // A non-null pointer that is never followed: it shows that GetTypeInfo clears its out parameter
  // even when it fails.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(o->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
}

TEST(Object, EveryCallHoldsOneReferenceOnTheObjectAndGivesItBack) {
  pageobjects::SimPage page;
  ComPtr<IDispatch> o = NewObject();
  ASSERT_EQ(CountOf(o.Get()), 1u);
  ULONG during = 0;
  auto probe = TestObject::Returning(Variant::Text(u"12"));
  probe->OnRead([&] { during = CountOf(o.Get()); });
  EXPECT_EQ(Call(o.Get(), u"ChkNum", {Obj(probe.Get())}).hr, S_OK);
  // One reference is the test's own, the other is held by the running call.
  EXPECT_EQ(during, 2u);
  EXPECT_EQ(CountOf(o.Get()), 1u);

  // Every method, succeeding or failing, ends with the count it started with.
  Variant text = Variant::Text(u"  3  "), null = Variant::Null(), context = Obj(page.Context());
  // The first id passes the page context and has to run first, because methods that use the page
  // fail on an unbound object.
  for (DISPID id = 0x60030000; id <= 0x6003000E; ++id) {
    std::vector<VARIANT> args;
    if (id == 0x60030000) {
      args.push_back(context.Raw());
    } else if (id != 0x60030001 && id != 0x6003000C && id != 0x6003000E) {
      // One variable serves all these ids, so a method that assigns to it, as ChkLen does when it
      // trims, changes what later ids receive.
      args.push_back(Ref(text));
    }
    EXPECT_EQ(InvokeId(o.Get(), id, args).hr, S_OK) << std::hex << id;
    EXPECT_EQ(CountOf(o.Get()), 1u) << std::hex << id;
    if (args.size() == 1 && id != 0x60030000) {
      std::vector<VARIANT> failing = {null.Raw()};
      // The status is left unchecked; only the count matters here.
      InvokeId(o.Get(), id, failing);
      EXPECT_EQ(CountOf(o.Get()), 1u) << std::hex << id << " failing";
    }
  }
  // The Variant holds its own reference on the context, which would upset the balance. The object
  // is still alive at this point, so its page references must already be gone.
  context.Clear();
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

TEST(Object, ReleasingTheLastReferenceDuringACallWaitsForTheCallToEnd) {
  long before = LiveObjects();
  // Detach leaves raw owning the only reference. The callback gives it up, so nothing may release
  // or use raw after Invoke returns.
  IDispatch* raw = NewObject().Detach();
  ASSERT_EQ(LiveObjects(), before + 1);
  long aliveInside = 0;
  auto probe = TestObject::Returning(Variant::Text(u"12"));
  probe->OnRead([&] {
    raw->Release();
    aliveInside = LiveObjects();
  });
  Variant arg = Variant::Dispatch(probe.Get());
  VARIANT rgvarg = arg.Raw();
  DISPPARAMS params{&rgvarg, nullptr, 1, 0};
  Variant result;
  EXPECT_EQ(raw->Invoke(0x60030008, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), nullptr, nullptr), S_OK);
  // With before at 0, this is 1 inside the call despite the Release, and 0 once Invoke has
  // returned.
  EXPECT_EQ(aliveInside, before + 1);
  EXPECT_EQ(LiveObjects(), before);
  EXPECT_EQ(result.Raw().vt, VT_BOOL);
}

// ---- Early bound ----

class EarlyBound : public ::testing::Test {
 protected:
  // The temporary drops its reference at the end of the statement, leaving f_ as the sole owner.
  void SetUp() override { ASSERT_EQ(NewObject().As(IID__function, &f_), S_OK); }
  ComPtr<_function> f_;
};

TEST_F(EarlyBound, ByValueAndByReferenceParameters) {
  // The slot is uninitialised, so a method may only write to it, never read or clear it first.
  VARIANT result;
  Variant digits = Variant::Text(u"0123");
  ASSERT_EQ(f_->ChkNum(digits.Raw(), &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  Variant variable = Variant::Text(u" ab ");
  ASSERT_EQ(f_->ChkLen(&variable.Raw(), &result), S_OK);
  EXPECT_EQ(result.vt, VT_I2);
  // The four characters of " ab " are trimmed to two, and the trimmed text is assigned back to the
  // variable.
  EXPECT_EQ(result.iVal, 2);
  EXPECT_EQ(TextOf(variable), u"ab");

  // A by-value argument may itself refer to a variable; it is only read.
  Variant target = Variant::Text(u" 9 ");
  VARIANT reference = Ref(target);
  ASSERT_EQ(f_->ChkStr(reference, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(TextOf(target), u" 9 ");
}

TEST_F(EarlyBound, FailuresReturnTheStatusAndLeaveTheResultEmpty) {
  Variant null = Variant::Null();
  VARIANT result;
  result.vt = VT_I4;  // whatever the slot held is not ours to free
  result.lVal = 5;
  EXPECT_EQ(f_->ChkLen(&null.Raw(), &result), HresultOf(ErrorNumber::kInvalidNull));
  EXPECT_EQ(result.vt, VT_EMPTY);
  // No OnStartPage has run on this object, so it has no page to read from.
  EXPECT_EQ(f_->chkrq(&result), HresultOf(ErrorNumber::kObjectRequired));
  EXPECT_EQ(result.vt, VT_EMPTY);
  Variant abc = Variant::Text(u"abc");
  EXPECT_EQ(f_->MakeRnd(&abc.Raw(), &result), HresultOf(ErrorNumber::kTypeMismatch));
}

// A caller through the vtable gets a status alone: the description is the
// thread's error object, which the last failure set.
TEST_F(EarlyBound, FailuresDescribeThemselvesInTheThreadsErrorObject) {
  // Drops any error left on this thread earlier, which could otherwise be mistaken for this
  // call's.
  platform::ClearThreadErrorInfo();
  Variant null = Variant::Null();
  VARIANT result;
  EXPECT_EQ(f_->ChkLen(&null.Raw(), &result), HresultOf(ErrorNumber::kInvalidNull));
  std::optional<platform::ThreadErrorInfo> object = platform::TakeThreadErrorInfo();
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->source, u"vexlo.function");
  EXPECT_EQ(object->description, u"Invalid use of Null");
  // Taking the error object also removes it, so a second take finds nothing.
  EXPECT_FALSE(platform::TakeThreadErrorInfo().has_value());
}

TEST_F(EarlyBound, NullPointersAreRefused) {
  Variant text = Variant::Text(u"x");
  VARIANT result;
  EXPECT_EQ(f_->ChkLen(nullptr, &result), E_POINTER);
  EXPECT_EQ(f_->ChkLen(&text.Raw(), nullptr), E_POINTER);
  EXPECT_EQ(f_->chkbool(text.Raw(), nullptr), E_POINTER);
  EXPECT_EQ(f_->getIP(nullptr), E_POINTER);
  // With no pointer to refuse, this succeeds even though no page was ever bound.
  EXPECT_EQ(f_->OnEndPage(), S_OK);
}

}  // namespace
}  // namespace vexlo::test
