// The host ends the page (calls OnEndPage) from inside one of the host calls
// of chkrq, getIP or formatbody, or from inside the default-value read of
// formatbody's argument. The method keeps the objects alive for the rest of
// the call but makes no further host call: the next one would fail with 424
// instead; with none left the method ends as it would have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

using pageobjects::Fault;
using pageobjects::FaultKind;
using pageobjects::SimPage;

enum class Method { kRefuse, kAccept, kForwarded, kPeer, kFormat };

const char* NameOf(Method m) {
  switch (m) {
    case Method::kRefuse:
      return "chkrq refusing";
    case Method::kAccept:
      return "chkrq accepting";
    case Method::kForwarded:
      return "getIP forwarded";
    case Method::kPeer:
      return "getIP peer";
    case Method::kFormat:
      return "formatbody";
  }
  return "?";
}

struct Page {
  SimPage page;
  ComPtr<IDispatch> object = NewObject();
  Variant variable = Variant::Text(u"a<b");
  Outcome out;

  explicit Page(Method m) {
    page.SetServerVariable(u"SERVER_NAME", u"vod.example");
    page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
    page.SetServerVariable(u"HTTP_REFERER",
                           m == Method::kRefuse ? u"http://elsewhere.example/" : u"http://vod.example/");
    page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", m == Method::kPeer ? u"unknown" : u"192.0.2.10");
    EXPECT_EQ(Call(object.Get(), u"OnStartPage", {Obj(page.Context())}).hr, S_OK);
    page.ClearLog();
  }

  // A fault that ends the page and lets the call go on.
  Fault Ender() {
    Fault f;
    f.kind = FaultKind::kProceed;
    IDispatch* o = object.Get();
    f.during = [o] { EXPECT_EQ(Call(o, u"OnEndPage").hr, S_OK); };
    return f;
  }

  void Go(Method m) {
    switch (m) {
      case Method::kRefuse:
      case Method::kAccept:
        out = Call(object.Get(), u"chkrq");
        break;
      case Method::kForwarded:
      case Method::kPeer:
        out = Call(object.Get(), u"getIP");
        break;
      case Method::kFormat:
        out = Call(object.Get(), u"formatbody", {Ref(variable)});
        break;
    }
  }

  // No reference left on the page's objects once the call is over.
  void ExpectReleased() {
    for (std::u16string_view name : {u"Context", u"Application", u"Request", u"Response", u"Server", u"Session"})
      EXPECT_EQ(page.RefCount(name), 0) << Narrow(name);
  }
};

TEST(PageEnded, NoHostCallFollowsTheEndOfThePage) {
  for (Method m : {Method::kRefuse, Method::kAccept, Method::kForwarded, Method::kPeer, Method::kFormat}) {
    Page clean(m);
    clean.Go(m);
    ASSERT_EQ(clean.out.hr, S_OK) << NameOf(m);
    const std::vector<std::u16string> calls = clean.page.Log();
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(std::string(NameOf(m)) + ", ended inside call " + std::to_string(i + 1) + " " + Narrow(calls[i]));
      Page run(m);
      int nth = 0;
      for (std::size_t j = 0; j <= i; ++j) nth += calls[j] == calls[i] ? 1 : 0;
      Fault f = run.Ender();
      f.nth = nth;
      run.page.Inject(calls[i], std::move(f));
      run.Go(m);

      EXPECT_EQ(run.page.Log(),
                std::vector<std::u16string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i + 1)));
      const bool last = i + 1 == calls.size();
      if (last) {
        EXPECT_EQ(run.out.hr, S_OK);
        EXPECT_EQ(run.out.result.Raw().vt, clean.out.result.Raw().vt);
      } else {
        EXPECT_EQ(run.out.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(run.out.scode, HresultOf(ErrorNumber::kObjectRequired));
        EXPECT_EQ(run.out.result.Raw().vt, VT_EMPTY);
      }
      if (m == Method::kRefuse) {
        EXPECT_EQ(run.page.Ended(), last);
      }
      run.ExpectReleased();
      // Unbound now: the page methods fail as for any unbound object.
      EXPECT_EQ(Call(run.object.Get(), u"getIP").scode, HresultOf(ErrorNumber::kObjectRequired));
      run.variable.Clear();
      run.object.Reset();
      EXPECT_TRUE(run.page.Balanced()) << run.page.Report();
    }
  }
}

// formatbody's argument is an object whose default value ends the page: the
// encoder is not called and the variable stays as it was.
TEST(PageEnded, AnArgumentThatEndsThePageStopsFormatbodyBeforeTheEncoder) {
  Page run(Method::kFormat);
  Fault f = run.Ender();
  f.answer = Variant::Text(u"x<y");
  run.variable = Variant::Dispatch(run.page.FailingValue(std::move(f)));
  run.Go(Method::kFormat);
  EXPECT_EQ(run.out.scode, HresultOf(ErrorNumber::kObjectRequired));
  EXPECT_EQ(run.page.Count(u"Server.HTMLEncode"), 0u);
  EXPECT_EQ(run.variable.Raw().vt, VT_DISPATCH);
  run.ExpectReleased();
  run.variable.Clear();
  run.object.Reset();
  EXPECT_TRUE(run.page.Balanced()) << run.page.Report();
}

}  // namespace
}  // namespace vexlo::test
