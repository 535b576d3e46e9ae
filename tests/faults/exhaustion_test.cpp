// Memory exhaustion: a code length too large for a text fails at once with
// out of memory (7), and an allocation that fails anywhere in a call is
// reported as error 7 (or turned into the verdict of an error-trapping
// method), never a crash or a leaked reference.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "alloc_hook.h"
#include "calls.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/values/error.h"
#include "vexlo/values/error_record.h"

namespace vexlo::test {
namespace {

using pageobjects::SimPage;

constexpr HRESULT kOutOfMemory = HresultOf(ErrorNumber::kOutOfMemory);

// Far below any code the lengths in question would need.
constexpr std::size_t kSmall = 1 << 20;

TEST(Exhaustion, ACodeTooLongForATextFailsBeforeAnythingLargeIsAllocated) {
  // The longest text is 0x3FFFFFF8 code units.
  struct Row {
    std::u16string_view method;
    Variant length;
  };
  // clang-format off
  const Row rows[] = {
      {u"MakeRnd",  Variant::R8(1e12)},
      {u"MakeRnd",  Variant::R8(2147483648.0)},
      {u"MakeRnd",  Variant::I4(2147483647)},
      {u"MakeRnd",  Variant::I4(0x3FFFFFF9)},
      {u"MakeRnd",  Variant::Text(u"1e12")},
      {u"MakeRnd",  Variant::R8(1e300)},
      {u"makeCard", Variant::R8(1e12)},
      {u"makeCard", Variant::R8(2147483648.0)},
      {u"makeCard", Variant::I4(2147483647)},
      {u"makeCard", Variant::R8(1073741816.5)},
      {u"makeCard", Variant::Text(u"1e12")},
      {u"makeCard", Variant::Cy(9223372036854775807)},
  };
  // clang-format on
  ComPtr<IDispatch> object = NewObject();
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.method));
    Variant variable = row.length;
    ResetAllocHook();
    auto start = std::chrono::steady_clock::now();
    Outcome out = Call(object.Get(), row.method, {Ref(variable)});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.scode, kOutOfMemory);
    EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    if (AllocHookAvailable()) {
      EXPECT_LT(LargestAllocation(), kSmall);
    }
    EXPECT_EQ(variable.Raw().vt, row.length.Raw().vt) << "the variable is only read";
  }
}

// One method called on a bound object, the way a page would.
struct MethodCase {
  const char* name;
  std::u16string_view method;
  std::function<Variant()> argument;  // Empty: no argument
  bool byReference;
  bool traps;  // an error-trapping method: a failure inside it is its verdict
};

const std::vector<MethodCase>& Cases() {
  static const std::vector<MethodCase> cases = {
      {"OnStartPage", u"OnStartPage", nullptr, false, false},
      {"chkrq", u"chkrq", nullptr, false, false},
      {"chkbool", u"chkbool", [] { return Variant::Text(u" true "); }, false, true},
      {"chkmoney", u"chkmoney", [] { return Variant::Text(u"12.5"); }, false, true},
      {"ChkID", u"ChkID", [] { return Variant::Text(u"abc_12"); }, false, false},
      {"ChkStr", u"ChkStr", [] { return Variant::Text(u"plain text"); }, false, false},
      {"chkcn", u"chkcn", [] { return Variant::Text(u"\u4E2D\u6587"); }, true, true},
      {"ChkLen", u"ChkLen", [] { return Variant::Text(u"  ab\u4E2D  "); }, true, false},
      {"ChkNum", u"ChkNum", [] { return Variant::I4(12345); }, false, false},
      {"ChkEmail", u"ChkEmail", [] { return Variant::Text(u"someone@example.com"); }, true, false},
      {"MakeRnd", u"MakeRnd", [] { return Variant::I2(8); }, true, false},
      {"makeCard", u"makeCard", [] { return Variant::Text(u"8"); }, true, false},
      {"getIP", u"getIP", nullptr, false, false},
      {"formatbody", u"formatbody", [] { return Variant::Text(u"a<b>\r\nc"); }, true, false},
      {"OnEndPage", u"OnEndPage", nullptr, false, false},
  };
  return cases;
}

// Invoke with the nth allocation of the call made to fail (0: none).
Outcome InvokeFailing(IDispatch* object, DISPID id, VARIANT* arg, long nth) {
  DISPPARAMS params{};
  params.rgvarg = arg;
  params.cArgs = arg != nullptr ? 1 : 0;
  Outcome out;
  ErrorRecord info;
  UINT argError = 0;
  ResetAllocHook();
  if (nth > 0) FailAllocation(nth);
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &out.result.Raw(), info.Put(),
                          &argError);
  DisarmAllocation();
  out.scode = info.Get().scode;
  return out;
}

TEST(Exhaustion, EveryFailingAllocationOfACallIsOutOfMemory) {
  if (!AllocHookAvailable()) GTEST_SKIP() << "the allocator hook is not in effect (a tool replaces the allocator)";
  long tried = 0;
  for (const MethodCase& c : Cases()) {
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(c.name) + " allocation #" + std::to_string(nth));
      SimPage page;
      page.SetServerVariable(u"SERVER_NAME", u"vod.example");
      page.SetServerVariable(u"HTTP_REFERER", u"http://elsewhere.example/");
      page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", u"192.0.2.10, 198.51.100.7");
      page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
      ComPtr<IDispatch> object = NewObject();
      if (c.method != u"OnStartPage") {
        ASSERT_EQ(Call(object.Get(), u"OnStartPage", {Obj(page.Context())}).hr, S_OK);
      }
      std::u16string name(c.method);
      LPOLESTR names[1] = {platform::AsOle(name.data())};
      DISPID id = 0;
      ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);

      Variant variable = c.argument ? c.argument() : Variant();
      Variant reference = Ref(variable), context = Obj(page.Context());
      VARIANT arg = c.byReference ? reference.Raw() : variable.Raw();
      if (c.method == u"OnStartPage") arg = context.Raw();
      const bool hasArg = c.argument != nullptr || c.method == u"OnStartPage";
      Outcome out = InvokeFailing(object.Get(), id, hasArg ? &arg : nullptr, nth);
      const bool failed = AllocationFailed();
      if (!failed) {
        // Past the call's last allocation: the call as it is without faults.
        EXPECT_EQ(out.hr, S_OK) << std::hex << out.scode;
      } else if (c.traps && out.hr == S_OK) {
        EXPECT_EQ(out.result.Raw().vt, VT_BOOL);
      } else {
        // Our own allocation is error 7; one of the simulated host's (the
        // same allocator) comes back as the host's own E_OUTOFMEMORY.
        EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
        EXPECT_TRUE(out.scode == kOutOfMemory || out.scode == E_OUTOFMEMORY) << std::hex << out.scode;
        EXPECT_EQ(out.result.Raw().vt, VT_EMPTY);
      }
      out.result.Clear();
      variable.Clear();
      context.Clear();
      object.Reset();
      EXPECT_TRUE(page.Balanced()) << page.Report();
      ++tried;
      if (!failed || nth > 10000) break;
    }
  }
  RecordProperty("allocation_faults", static_cast<int>(tried));
  std::printf("allocation faults tried: %ld\n", tried);
}

// A code page table that could not be built for want of memory is built
// when next asked for, not given up for good. Each attempt runs in a child
// process that starts without the table (the parent never builds 1250).
TEST(ExhaustionDeathTest, ACodePageTableThatFailedForMemoryIsBuiltLater) {
  if (!AllocHookAvailable()) GTEST_SKIP() << "the allocator hook is not in effect (a tool replaces the allocator)";
  GTEST_FLAG_SET(death_test_style, "fast");
  for (long nth = 1; nth <= 48; ++nth) {
    EXPECT_EXIT(
        {
          ResetAllocHook();
          FailAllocation(nth);
          try {
            (void)platform::AnsiCodeTableFor(1250);
          } catch (const std::bad_alloc&) {
          }
          DisarmAllocation();
          std::_Exit(platform::AnsiCodeTableFor(1250) != nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "allocation #" << nth;
  }
}

}  // namespace
}  // namespace vexlo::test
