// Every host call of the page methods made to fail in turn, through
// IDispatch on a bound object: the failure reaches the caller with the
// host's own status and description, nothing after the failing call happens,
// what was done before it stays done, and no reference is left behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calls.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/request/request.h"
#include "vexlo/values/error.h"

namespace vexlo::test {
namespace {

using pageobjects::FaultKind;
using pageobjects::SimPage;
using request::CreditLine;
using request::RefusalWarning;

constexpr std::u16string_view kObjects[] = {u"Context", u"Application", u"Request", u"Response", u"Server", u"Session"};
constexpr std::u16string_view kText = u"a<b>\r\nc";

enum class Scenario {
  kBind,       // OnStartPage on a new object
  kRebind,     // OnStartPage with a second page on an object bound to a first
  kRefuse,     // chkrq on a request from elsewhere
  kAccept,     // chkrq on a request from this server
  kForwarded,  // getIP answering the forwarded address
  kPeer,       // getIP answering the peer address
  kFormat,     // formatbody
};

const char* NameOf(Scenario s) {
  switch (s) {
    case Scenario::kBind:
      return "bind";
    case Scenario::kRebind:
      return "rebind";
    case Scenario::kRefuse:
      return "refuse";
    case Scenario::kAccept:
      return "accept";
    case Scenario::kForwarded:
      return "forwarded";
    case Scenario::kPeer:
      return "peer";
    case Scenario::kFormat:
      return "format";
  }
  return "?";
}

struct Row {
  Scenario scenario;
  std::u16string_view call;  // the failing host call, as the host logs it
  int nth;                   // which of the calls logged so within the method
  int kept;                  // OnStartPage: references stored; chkrq: texts written
};

constexpr std::u16string_view kSV = u"Request.ServerVariables";

// clang-format off
const Row kRows[] = {
    {Scenario::kBind,      u"Context.Application",                           1, 1},
    {Scenario::kBind,      u"Context.Request",                               1, 2},
    {Scenario::kBind,      u"Context.Response",                              1, 3},
    {Scenario::kBind,      u"Context.Server",                                1, 4},
    {Scenario::kBind,      u"Context.Session",                               1, 5},
    {Scenario::kRebind,    u"Context.Application",                           1, 1},
    {Scenario::kRebind,    u"Context.Request",                               1, 2},
    {Scenario::kRebind,    u"Context.Response",                              1, 3},
    {Scenario::kRebind,    u"Context.Server",                                1, 4},
    {Scenario::kRebind,    u"Context.Session",                               1, 5},
    {Scenario::kRefuse,    kSV,                                              1, 0},
    {Scenario::kRefuse,    u"Request.ServerVariables(HTTP_REFERER)",         1, 0},
    {Scenario::kRefuse,    kSV,                                              2, 0},
    {Scenario::kRefuse,    u"Request.ServerVariables(SERVER_NAME)",          1, 0},
    {Scenario::kRefuse,    u"Response.Write",                                1, 0},
    {Scenario::kRefuse,    u"Response.Write",                                2, 1},
    {Scenario::kRefuse,    u"Response.Write",                                3, 2},
    {Scenario::kRefuse,    u"Response.End",                                  1, 3},
    {Scenario::kAccept,    kSV,                                              1, 0},
    {Scenario::kAccept,    u"Request.ServerVariables(HTTP_REFERER)",         1, 0},
    {Scenario::kAccept,    kSV,                                              2, 0},
    {Scenario::kAccept,    u"Request.ServerVariables(SERVER_NAME)",          1, 0},
    {Scenario::kForwarded, kSV,                                              1, 0},
    {Scenario::kForwarded, u"Request.ServerVariables(HTTP_X_FORWARDED_FOR)", 1, 0},
    {Scenario::kPeer,      kSV,                                              1, 0},
    {Scenario::kPeer,      u"Request.ServerVariables(HTTP_X_FORWARDED_FOR)", 1, 0},
    {Scenario::kPeer,      kSV,                                              2, 0},
    {Scenario::kPeer,      u"Request.ServerVariables(REMOTE_ADDR)",          1, 0},
    {Scenario::kFormat,    u"Server.HTMLEncode",                             1, 0},
};
// clang-format on

void Prepare(SimPage& page, Scenario s) {
  page.SetServerVariable(u"SERVER_NAME", u"vod.example");
  page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
  page.SetServerVariable(u"HTTP_REFERER",
                         s == Scenario::kRefuse ? u"http://elsewhere.example/" : u"http://vod.example/");
  page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", s == Scenario::kPeer ? u"unknown" : u"192.0.2.10");
}

// The references an object holds on each of the page's six objects.
std::u16string Counts(const SimPage& page) {
  std::u16string out;
  for (std::u16string_view name : kObjects) out += static_cast<char16_t>(u'0' + page.RefCount(name));
  return out;
}

std::u16string Stored(int kept) {
  const auto ones = static_cast<std::size_t>(kept);
  return std::u16string(ones, u'1') + std::u16string(6 - ones, u'0');
}

// One scenario on a fresh object and pages, with an optional fault armed on
// the page the method works on just before the method runs.
struct Attempt {
  SimPage first, second;
  ComPtr<IDispatch> object = NewObject();
  Variant variable = Variant::Text(kText);
  Outcome out;

  SimPage& Target(Scenario s) { return s == Scenario::kRebind ? second : first; }

  void Go(Scenario s, const Row* row, FaultKind kind) {
    Prepare(first, s);
    Prepare(second, s);
    if (s != Scenario::kBind) {
      ASSERT_EQ(Call(object.Get(), u"OnStartPage", {Obj(first.Context())}).hr, S_OK);
    }
    SimPage& page = Target(s);
    page.ClearLog();
    if (row != nullptr) {
      pageobjects::Fault f;
      f.kind = kind;
      f.hr = kind == FaultKind::kException ? E_FAIL : static_cast<HRESULT>(0x80070005u);
      if (kind == FaultKind::kException) f.description = u"the host says no";
      f.nth = row->nth;
      page.Inject(row->call, std::move(f));
    }
    switch (s) {
      case Scenario::kBind:
      case Scenario::kRebind:
        out = Call(object.Get(), u"OnStartPage", {Obj(page.Context())});
        break;
      case Scenario::kRefuse:
      case Scenario::kAccept:
        out = Call(object.Get(), u"chkrq");
        break;
      case Scenario::kForwarded:
      case Scenario::kPeer:
        out = Call(object.Get(), u"getIP");
        break;
      case Scenario::kFormat:
        out = Call(object.Get(), u"formatbody", {Ref(variable)});
        break;
    }
  }
};

// The host calls of each scenario when nothing fails.
std::vector<std::u16string> CleanLog(Scenario s) {
  Attempt run;
  run.Go(s, nullptr, FaultKind::kException);
  EXPECT_EQ(run.out.hr, S_OK) << NameOf(s);
  return run.Target(s).Log();
}

TEST(HostFaults, EveryHostCallOfEachScenarioHasARow) {
  std::map<Scenario, std::vector<std::u16string>> rows;
  std::map<Scenario, std::map<std::u16string, int>> seen;
  for (const Row& row : kRows) {
    std::u16string call(row.call);
    EXPECT_EQ(++seen[row.scenario][call], row.nth) << NameOf(row.scenario) << " " << Narrow(call);
    rows[row.scenario].push_back(call);
  }
  for (const auto& [scenario, calls] : rows) EXPECT_EQ(calls, CleanLog(scenario)) << NameOf(scenario);
}

TEST(HostFaults, EachFailingCallEndsTheMethodWithTheHostsError) {
  const std::u16string refusal[3] = {std::u16string(RefusalWarning()), u"<br>", std::u16string(CreditLine())};
  for (const Row& row : kRows) {
    const std::vector<std::u16string> clean = CleanLog(row.scenario);
    for (FaultKind kind : {FaultKind::kException, FaultKind::kStatus}) {
      SCOPED_TRACE(std::string(NameOf(row.scenario)) + " " + Narrow(row.call) + " #" + std::to_string(row.nth) +
                   (kind == FaultKind::kException ? " exception" : " status"));
      Attempt run;
      run.Go(row.scenario, &row, kind);
      SimPage& page = run.Target(row.scenario);

      // The host's status and description, in the EXCEPINFO.
      EXPECT_EQ(run.out.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(run.out.scode, kind == FaultKind::kException ? E_FAIL : static_cast<HRESULT>(0x80070005u));
      EXPECT_EQ(run.out.description, kind == FaultKind::kException ? u"the host says no" : u"");
      EXPECT_EQ(run.out.result.Raw().vt, VT_EMPTY);

      // Nothing after the failing call.
      std::size_t failing = 0;
      for (int n = 0; failing < clean.size(); ++failing)
        if (clean[failing] == row.call && ++n == row.nth) break;
      ASSERT_LT(failing, clean.size());
      EXPECT_EQ(page.Log(),
                std::vector<std::u16string>(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(failing) + 1));

      // What stays done.
      switch (row.scenario) {
        case Scenario::kBind:
          EXPECT_EQ(Counts(page), Stored(row.kept));
          // A partly bound object serves the page methods whose references it has.
          EXPECT_EQ(Call(run.object.Get(), u"getIP").hr == S_OK, row.kept >= 3);
          EXPECT_EQ(Call(run.object.Get(), u"formatbody", {Ref(run.variable)}).hr == S_OK, row.kept >= 5);
          break;
        case Scenario::kRebind:
          // Each reference replaced was released as its successor was stored.
          EXPECT_EQ(Counts(run.second), Stored(row.kept));
          EXPECT_EQ(Counts(run.first), std::u16string(static_cast<std::size_t>(row.kept), u'0') +
                                           std::u16string(static_cast<std::size_t>(6 - row.kept), u'1'));
          break;
        case Scenario::kRefuse:
        case Scenario::kAccept:
          EXPECT_EQ(page.Writes(), std::vector<std::u16string>(refusal, refusal + row.kept));
          EXPECT_FALSE(page.Ended());
          break;
        case Scenario::kFormat:
          EXPECT_EQ(Text(run.variable), kText) << "the variable is left as it was";
          break;
        case Scenario::kForwarded:
        case Scenario::kPeer:
          break;
      }
      run.variable.Clear();
      run.object.Reset();
      EXPECT_TRUE(run.first.Balanced()) << run.first.Report();
      EXPECT_TRUE(run.second.Balanced()) << run.second.Report();
    }
  }
}

TEST(HostFaults, AHostOutOfMemoryStaysTheHosts) {
  // A bare status, and one the host describes.
  for (FaultKind kind : {FaultKind::kStatus, FaultKind::kException}) {
    Attempt run;
    if (kind == FaultKind::kStatus) {
      run.first.FailStatus(u"Server.HTMLEncode", E_OUTOFMEMORY);
    } else {
      run.first.Fail(u"Server.HTMLEncode", E_OUTOFMEMORY, u"the host ran out");
    }
    run.Go(Scenario::kFormat, nullptr, kind);
    EXPECT_EQ(run.out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(run.out.scode, E_OUTOFMEMORY);
    EXPECT_EQ(run.out.description, kind == FaultKind::kStatus ? u"" : u"the host ran out");
    EXPECT_EQ(Text(run.variable), kText);
  }
}

// A partly bound object with Request but no Response reads the request and
// then fails where it would write, having written nothing.
TEST(HostFaults, ARefusalWithoutResponseWritesNothing) {
  Attempt run;
  Prepare(run.first, Scenario::kRefuse);
  run.first.Fail(u"Context.Response", E_FAIL);
  ASSERT_EQ(Call(run.object.Get(), u"OnStartPage", {Obj(run.first.Context())}).hr, DISP_E_EXCEPTION);
  run.first.ClearLog();
  Outcome out = Call(run.object.Get(), u"chkrq");
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, HresultOf(ErrorNumber::kObjectRequired));
  EXPECT_EQ(run.first.Count(u"Request.ServerVariables"), 2u);
  EXPECT_TRUE(run.first.Writes().empty());
  EXPECT_FALSE(run.first.Ended());
  run.object.Reset();
  EXPECT_TRUE(run.first.Balanced()) << run.first.Report();
}

}  // namespace
}  // namespace vexlo::test
