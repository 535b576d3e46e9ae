// A host call or an argument's default-value read that fails with
// DISP_E_EXCEPTION but leaves a status in its record that is not a failure
// (S_FALSE, 0x0000FFFF, nothing at all) is still a failure: through IDispatch
// the script sees DISP_E_EXCEPTION, or the record's error number, with the
// host's description; through the vtable the method returns a failure, so
// the off-site guard never passes by accident.
#include <gtest/gtest.h>

#include <string>

#include "calls.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

using component::_function;
using component::IID__function;
using pageobjects::Fault;
using pageobjects::FaultKind;
using pageobjects::SimPage;

struct Row {
  const char* what;
  HRESULT scode;  // what the failing object leaves in its record
  WORD wCode;
  HRESULT seen;  // the status the caller gets
};

// clang-format off
const Row kRows[] = {
    {"S_FALSE",            S_FALSE,                          0,  DISP_E_EXCEPTION},
    {"0x0000FFFF",         static_cast<HRESULT>(0x0000FFFF), 0,  DISP_E_EXCEPTION},
    {"no status",          S_OK,                             0,  DISP_E_EXCEPTION},
    {"a number only",      S_OK,                             5,  HresultOf(ErrorNumber::kInvalidArgument)},
    {"S_FALSE and number", S_FALSE,                          94, HresultOf(ErrorNumber::kInvalidNull)},
    {"a failing status",   E_FAIL,                           0,  E_FAIL},
};
// clang-format on

Fault FaultOf(const Row& row) {
  Fault f;
  f.kind = FaultKind::kException;
  f.hr = row.scode;
  f.wCode = row.wCode;
  f.description = u"odd record";
  return f;
}

void Prepare(SimPage& page) {
  page.SetServerVariable(u"SERVER_NAME", u"vod.example");
  page.SetServerVariable(u"HTTP_REFERER", u"http://elsewhere.example/");
  page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
}

TEST(SuccessStatus, AHostCallWithSuchARecordFailsThroughIDispatch) {
  for (const Row& row : kRows) {
    for (std::u16string_view call : {u"Request.ServerVariables(HTTP_REFERER)", u"Response.Write", u"Response.End"}) {
      SCOPED_TRACE(std::string(row.what) + " on " + Narrow(call));
      SimPage page;
      Prepare(page);
      ComPtr<IDispatch> object = NewObject();
      ASSERT_EQ(Call(object.Get(), u"OnStartPage", {Obj(page.Context())}).hr, S_OK);
      page.Inject(call, FaultOf(row));
      Outcome out = Call(object.Get(), u"chkrq");
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(out.scode, row.seen);
      EXPECT_TRUE(FAILED(out.scode));
      EXPECT_EQ(out.description, u"odd record");
      EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
      EXPECT_EQ(page.Ends(), 0) << "nothing after the failing call";
      object.Reset();
      EXPECT_TRUE(page.Balanced()) << page.Report();
    }
  }
}

TEST(SuccessStatus, TheGuardFailsClosedThroughTheVtable) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    SimPage page;
    Prepare(page);
    ComPtr<_function> object;
    ASSERT_EQ(NewObject().As(IID__function, &object), S_OK);
    IDispatch* context = page.Context();
    ASSERT_EQ(object->OnStartPage(&context), S_OK);
    // A lookup that fails so: nothing is compared, nothing written.
    page.Inject(u"Request.ServerVariables(HTTP_REFERER)", FaultOf(row));
    Variant result;
    HRESULT hr = object->chkrq(&result.Raw());
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(hr, row.seen);
    EXPECT_TRUE(page.Writes().empty());
    object.Reset();
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST(SuccessStatus, AnArgumentsDefaultValueReadWithSuchARecordFails) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    SimPage page;
    ComPtr<IDispatch> object = NewObject();
    Variant arg = Variant::Dispatch(page.FailingValue(FaultOf(row)));
    for (std::u16string_view method : {u"ChkID", u"ChkNum", u"MakeRnd"}) {
      Outcome out = Call(object.Get(), method, {arg.Raw()});
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << Narrow(method);
      EXPECT_EQ(out.scode, row.seen) << Narrow(method);
      EXPECT_EQ(out.description, u"odd record") << Narrow(method);
    }
    // The trapping checks answer False, as for any failure.
    for (std::u16string_view method : {u"chkbool", u"chkmoney"}) {
      Outcome out = Call(object.Get(), method, {arg.Raw()});
      EXPECT_EQ(out.hr, S_OK) << Narrow(method);
      EXPECT_EQ(out.result.Raw().vt, VT_BOOL) << Narrow(method);
      EXPECT_EQ(out.result.Raw().boolVal, VARIANT_FALSE) << Narrow(method);
    }
    arg.Clear();
    object.Reset();
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

}  // namespace
}  // namespace vexlo::test
