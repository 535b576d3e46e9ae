// Binding an instance to a page: the six references, their counts, partial
// bindings and the page methods in each state.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::component;
namespace {

// The order matters twice: it fixes which digit of Counts belongs to which object, and kOrder
// copies it as the expected release order. Reordering the names changes the meaning of each count
// string below.
constexpr std::u16string_view kObjects[] = {u"Context", u"Application", u"Request", u"Response", u"Server", u"Session"};
// The same, in the order in which a binding stores and releases them.
const std::vector<std::u16string> kOrder(std::begin(kObjects), std::end(kObjects));

// The references the instance holds on each of the page's six objects.
std::u16string Counts(const pageobjects::SimPage& page) {
  // One digit per object, in the order of kObjects: "110000" means one reference each on Context
  // and Application and none on the rest. A count above 9 would show as a character other than a
  // digit.
  std::u16string out;
  for (std::u16string_view name : kObjects) out += static_cast<char16_t>(u'0' + page.RefCount(name));
  return out;
}

// Start and End call by dispatch identifier, while the other methods are called by name.
Outcome Start(IDispatch* o, pageobjects::SimPage& page) { return InvokeId(o, 0x60030000, {Obj(page.Context())}); }
Outcome End(IDispatch* o) { return InvokeId(o, 0x6003000E, {}); }

// The fixture leaves the instance unbound, so that each test can prepare the page, for instance
// with a failing property, before it calls Start.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    // No forwarded address is set, so getIP answers with this one. The referer below has the same
    // host as SERVER_NAME, which lets chkrq accept the request.
    page_.SetServerVariable(u"REMOTE_ADDR", u"10.1.2.3");
    page_.SetServerVariable(u"SERVER_NAME", u"vod.example");
    page_.SetServerVariable(u"HTTP_REFERER", u"http://vod.example/list");
  }
  // The three page methods, each expected to succeed or fail with 424.
  void ExpectPageMethods(bool work) {
    // All three calls are made before a result is checked, in both states. An error raised in a
    // method arrives as DISP_E_EXCEPTION, with the method's own code in scode.
    Outcome rq = Call(o_.Get(), u"chkrq");
    Outcome ip = Call(o_.Get(), u"getIP");
    Variant text = Variant::Text(u"a&b");
    Outcome fb = Call(o_.Get(), u"formatbody", {Ref(text)});
    for (const Outcome* out : {&rq, &ip, &fb}) {
      if (work) {
        EXPECT_EQ(out->hr, S_OK);
      } else {
        EXPECT_EQ(out->hr, DISP_E_EXCEPTION);
        EXPECT_EQ(out->scode, HresultOf(ErrorNumber::kObjectRequired));
      }
    }
    if (work) {
      // VT_EMPTY alone does not prove acceptance, because a refused request answers the same;
      // ARefusedRequestIsAnsweredEmpty looks at page_.Ended() as well.
      EXPECT_EQ(rq.result.Raw().vt, VT_EMPTY);
      EXPECT_EQ(TextOf(ip.result), u"10.1.2.3");
      EXPECT_EQ(TextOf(fb.result), u"a&amp;b");
    }
  }

  // The page is declared before the instance and so is destroyed after it: an instance still bound
  // at the end of a test releases its references while the page exists.
  pageobjects::SimPage page_;
  ComPtr<IDispatch> o_ = NewObject();
};

TEST_F(Binding, BindHoldsOneReferenceOnEachObjectAndEndReleasesThem) {
  EXPECT_EQ(End(o_.Get()).hr, S_OK) << "OnEndPage on a new instance";
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  EXPECT_EQ(Counts(page_), u"111111");
  ExpectPageMethods(true);
  EXPECT_EQ(Counts(page_), u"111111") << "no reference kept from a call";
  page_.ClearLog();
  EXPECT_EQ(End(o_.Get()).hr, S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
  // The context goes first, before the objects taken from it.
  EXPECT_EQ(page_.LastReleases(), kOrder);
  // A second OnEndPage finds nothing to release and still succeeds.
  EXPECT_EQ(End(o_.Get()).hr, S_OK);
}

TEST_F(Binding, PropertiesAreReadInOrderFromTheContext) {
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  // Context is missing from the log because it is the argument of the call; only the other five
  // are read as its properties.
  std::vector<std::u16string> expected = {u"Context.Application", u"Context.Request", u"Context.Response",
                                          u"Context.Server", u"Context.Session"};
  EXPECT_EQ(page_.Log(), expected);
}

TEST_F(Binding, AfterOnEndPageOnlyThePageMethodsFail) {
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  ASSERT_EQ(End(o_.Get()).hr, S_OK);
  ExpectPageMethods(false);
  Variant digits = Variant::Text(u"123"), length = Variant::I2(4);
  EXPECT_EQ(Call(o_.Get(), u"ChkNum", {digits.Raw()}).result.Raw().boolVal, VARIANT_TRUE);
  EXPECT_EQ(Call(o_.Get(), u"MakeRnd", {Ref(length)}).hr, S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
}

TEST_F(Binding, ASecondPageReplacesTheFirstReleasingEachOnce) {
  pageobjects::SimPage second;
  second.SetServerVariable(u"REMOTE_ADDR", u"10.9.9.9");
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  // No OnEndPage comes between the two bindings, so storing the second page's objects is what has
  // to release the first page's.
  ASSERT_EQ(Start(o_.Get(), second).hr, S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
  EXPECT_EQ(page_.LastReleases(), kOrder) << "each released as its successor is stored";
  EXPECT_EQ(Counts(second), u"111111");
  EXPECT_EQ(TextOf(Call(o_.Get(), u"getIP").result), u"10.9.9.9");
  EXPECT_EQ(End(o_.Get()).hr, S_OK);
  EXPECT_TRUE(second.Balanced()) << second.Report();
}

TEST_F(Binding, AFailingReadStopsAtItsStep) {
  struct Row {
    std::u16string_view property;
    // A failure keeps what was stored before it: when Request fails, Context and Application are
    // already held, which gives "110000".
    std::u16string_view counts;  // after the failure
  } rows[] = {
      {u"Application", u"100000"}, {u"Request", u"110000"}, {u"Response", u"111000"},
      {u"Server", u"111100"},      {u"Session", u"111110"},
  };
  constexpr HRESULT kStatus = static_cast<HRESULT>(0x80070005u);
  for (const Row& row : rows) {
    pageobjects::SimPage page;
    // Each row needs a fresh page and instance, since a failed binding leaves references behind.
    ComPtr<IDispatch> o = NewObject();
    page.Fail(u"Context." + std::u16string(row.property), kStatus, u"no such object");
    Outcome out = Start(o.Get(), page);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << Narrow(row.property);
    EXPECT_EQ(out.scode, kStatus);
    EXPECT_EQ(out.description, u"no such object");
    EXPECT_EQ(Counts(page), row.counts) << Narrow(row.property);
    // Destroying the partly bound instance releases the references it did get.
    o.Reset();
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST_F(Binding, APartlyBoundInstanceWithoutSessionServesThePageMethods) {
  // Session is read last, so the other five objects are in place, and the three page methods work
  // without it.
  page_.Fail(u"Context.Session", E_FAIL, u"sessions are off");
  ASSERT_EQ(Start(o_.Get(), page_).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Counts(page_), u"111110");
  ExpectPageMethods(true);
}

TEST_F(Binding, AFailingRebindLeavesTheLaterObjectsOfTheFirstPage) {
  pageobjects::SimPage second;
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  second.Fail(u"Context.Response", E_FAIL);
  // Context, Application and Request were replaced before the Response read failed. The instance
  // now holds three objects of each page, and one OnEndPage releases the mixture.
  EXPECT_EQ(Start(o_.Get(), second).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Counts(second), u"111000");
  EXPECT_EQ(Counts(page_), u"000111");
  EXPECT_EQ(End(o_.Get()).hr, S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
  EXPECT_TRUE(second.Balanced()) << second.Report();
}

TEST_F(Binding, AnEmptySessionIsNoError) {
  // The read succeeds but yields no object, so the last slot holds no reference and the binding
  // goes on to S_OK.
  page_.ReturnEmpty(u"Context.Session");
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  EXPECT_EQ(Counts(page_), u"111110");
  ExpectPageMethods(true);
}

TEST_F(Binding, AnObjectWithoutItsInterfaceFailsTheBinding) {
  struct Row {
    std::u16string_view object;
    std::u16string_view counts;
  } rows[] = {
      // The context itself is stored without narrowing.
      {u"Context", u"111111"},  {u"Application", u"100000"}, {u"Request", u"110000"},
      {u"Response", u"111000"}, {u"Server", u"111100"},      {u"Session", u"111110"},
  };
  for (const Row& row : rows) {
    pageobjects::SimPage page;
    ComPtr<IDispatch> o = NewObject();
    page.RefuseInterface(row.object);
    Outcome out = Start(o.Get(), page);
    if (row.object == u"Context") {
      EXPECT_EQ(out.hr, S_OK);
    } else {
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << Narrow(row.object);
      EXPECT_EQ(out.scode, E_NOINTERFACE) << Narrow(row.object);
    }
    // The refused object was read successfully, yet its count is 0: the reference that came with
    // the read must not be kept.
    EXPECT_EQ(Counts(page), row.counts) << Narrow(row.object);
    o.Reset();
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST_F(Binding, DestroyingABoundInstanceReleasesAllSix) {
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  EXPECT_EQ(Counts(page_), u"111111");
  // No OnEndPage is called here; destruction alone has to let go of the references.
  o_.Reset();
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
}

TEST_F(Binding, ARefusedRequestIsAnsweredEmpty) {
  // This replaces the fixture's referer with a host other than SERVER_NAME, which makes chkrq
  // refuse and end the response.
  page_.SetServerVariable(u"HTTP_REFERER", u"http://elsewhere.example/form");
  ASSERT_EQ(Start(o_.Get(), page_).hr, S_OK);
  Outcome out = Call(o_.Get(), u"chkrq");
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
  EXPECT_TRUE(page_.Ended());
}

// The vtable side binds the same way.
TEST_F(Binding, EarlyBoundOnStartPageTakesTheContextByReference) {
  ComPtr<_function> early;
  // Both pointers lead to the same instance, so what is bound through early is bound for o_ too.
  ASSERT_EQ(o_.As(IID__function, &early), S_OK);
  IDispatch* context = page_.Context();
  EXPECT_EQ(early->OnStartPage(nullptr), E_POINTER);
  ASSERT_EQ(early->OnStartPage(&context), S_OK);
  EXPECT_EQ(context, page_.Context()) << "the argument is only read";
  EXPECT_EQ(Counts(page_), u"111111");
  Variant ip;
  ASSERT_EQ(early->getIP(&ip.Raw()), S_OK);
  EXPECT_EQ(platform::View(ip.Raw().bstrVal), u"10.1.2.3");
  // The instance is still alive through o_ and early, so it has to be unbound before the page can
  // balance.
  EXPECT_EQ(early->OnEndPage(), S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
}

}  // namespace
}  // namespace vexlo::test
