/*
 * Drives chkrq against a simulated page and checks what it reads, writes and ends. The call reads
 * HTTP_REFERER, takes its text, then reads SERVER_NAME and compares the two. An accepted referer
 * leaves the response untouched; a refused one gets three writes followed by Response.End. A
 * failure at any of these steps reaches the caller as an error and stops the steps after it. Tests
 * set the variables and planned failures before the call, then read the output, call counts and
 * log from the page.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "configured.h"
#include "test_support.h"
#include "vexlo/pageobjects/page.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"

namespace vexlo::test {
namespace {

using pageobjects::SimPage;
using request::chkrq;
using request::CreditLine;
using request::IsSameSiteReferer;
using request::RefusalWarning;
using runtime::Split;

constexpr std::u16string_view kServer = u"www.site.test";
// This key and the next are the names under which the page records the two lookups. The same text
// serves to count a lookup and to make it fail, so it must match the page's spelling exactly.
constexpr std::u16string_view kReferer = u"Request.ServerVariables(HTTP_REFERER)";
constexpr std::u16string_view kServerName = u"Request.ServerVariables(SERVER_NAME)";

// The output joined into one text. It cannot show that the refusal is made of separate writes, so
// that is checked through Writes() and the log.
std::u16string Refusal() { return std::u16string(RefusalWarning()) + u"<br>" + std::u16string(CreditLine()); }

class ChkrqTest : public ::testing::Test {
 protected:
  // HTTP_REFERER is left to each test, because it decides the outcome.
  void SetUp() override { page_.SetServerVariable(u"SERVER_NAME", kServer); }
  // Checked here so that tests in which chkrq throws are covered too. It sees page_ only, which is
  // why tests that build their own SimPage repeat the check.
  void TearDown() override { EXPECT_TRUE(page_.Balanced()) << page_.Report(); }

  // Runs chkrq on the page and checks that it answered Empty.
  void Run() {
    // An error thrown by chkrq is not caught here, so tests that expect one call chkrq inside
    // Caught instead.
    Variant result = chkrq(page_.Request(), page_.Response());
    EXPECT_EQ(result.Raw().vt, VT_EMPTY);
  }

  SimPage page_;
};

TEST(RefusalTextTest, WarningAndCreditLine) {
  // The third character is the full-width exclamation mark, not "!".
  const char16_t warning[] = {0x8B66, 0x544A, 0xFF01, 0x4E0D, 0x5141, 0x8BB8, 0x4ECE,
                              0x5916, 0x90E8, 0x63D0, 0x4EA4, 0x6570, 0x636E};
  // The length is passed because the array has no terminating null; a view made from the pointer
  // alone would read past its end.
  EXPECT_EQ(RefusalWarning(), std::u16string_view(warning, 13));
  // Built from the configured constants, so the test follows a change of either one.
  EXPECT_EQ(CreditLine(),
            u"<a href='" + std::u16string(kConfiguredHomeUrl) + u"'>" + std::u16string(kConfiguredHomeText) + u"</a>");
}

TEST_F(ChkrqTest, AcceptsExactlyThisServersPages) {
  struct Row {
    std::u16string_view referer;
    bool accepted;
  };
  // clang-format off
  const Row rows[] = {
      {u"http://www.site.test",                         true},
      {u"http://www.site.test/",                        true},
      {u"http://www.site.test:8080/x",                  true},
      {u"HTTPS://www.site.test/?q",                     true},
      {u"HTTP://www.site.test/",                        true},
      {u"http://WWW.Site.TEST/",                        false},  // the host is compared exactly
      {u"http://www.site.tesT",                         false},
      {u"https://Www.site.test:8080/",                  false},
      {u"https://www.site.test#f",                      true},
      {u"https://www.site.test?q=http://evil/",         true},
      {u"hTTp://www.site.test:1",                       true},
      {u"http://www.site.test.attacker.example/",       false},
      {u"http://www.site.testx/",                       false},
      {u"http://user@www.site.test/",                   false},
      {u"http://www.site.test@evil/",                   false},
      {u"http://www.site.test:80@evil/",                false},
      {u"http://www.site.test:/",                       false},  // empty port
      {u"http://www.site.test:",                        false},
      {u"http://www.site.test:80x/",                    false},
      {u"http://www.site.test:-80/",                    false},
      {u"http://www.site.test\\evil/",                  false},
      {u"http://www.site.test /",                       false},
      {u"http://evil.example/www.site.test",            false},
      {u"http://evil.example/?http://www.site.test/",   false},
      {u"http://wwwxsite.test/",                        false},
      {u"http://site.test/",                            false},
      {u"ftp://www.site.test/",                         false},
      {u"httpx://www.site.test/",                       false},
      {u"//www.site.test/",                             false},
      {u"/path",                                        false},
      {u"www.site.test",                                false},
      {u"",                                             false},
      {u"http:/www.site.test/",                         false},
      {u"https//www.site.test/",                        false},
      {u" http://www.site.test/",                       false},
      {u"http://",                                      false},
      {u"http:///",                                     false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.referer));
    // A new page for each row, so that output, ends and counts start from nothing.
    SimPage page;
    page.SetServerVariable(u"SERVER_NAME", kServer);
    page.SetServerVariable(u"HTTP_REFERER", row.referer);
    EXPECT_EQ(chkrq(page.Request(), page.Response()).Raw().vt, VT_EMPTY);
    EXPECT_EQ(page.Output(), row.accepted ? u"" : Refusal());
    EXPECT_EQ(page.Ends(), row.accepted ? 0 : 1);
    EXPECT_EQ(page.Count(kReferer), 1u);
    // SERVER_NAME is looked up even when the referer is empty and the refusal is already certain.
    EXPECT_EQ(page.Count(kServerName), 1u);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST_F(ChkrqTest, EmptyServerNameRefusesEveryReferer) {
  for (std::u16string_view referer : {u"", u"http://", u"http:///", u"http://:80/", u"http://www.site.test/"}) {
    SCOPED_TRACE(Narrow(referer));
    EXPECT_FALSE(IsSameSiteReferer(referer, u""));
  }
  page_.SetServerVariable(u"SERVER_NAME", u"");
  page_.SetServerVariable(u"HTTP_REFERER", u"http:///");
  Run();
  EXPECT_EQ(page_.Output(), Refusal());
  EXPECT_EQ(page_.Ends(), 1);
}

TEST(SameSiteTest, UserInformationIsRefusedWhateverTheServerName) {
  // Here the whole text between "//" and "/" equals the server name, and the "@" must still refuse
  // it. In the next case the part before ":" equals the name, but "1@b" is no port.
  EXPECT_FALSE(IsSameSiteReferer(u"http://a@b/", u"a@b"));
  EXPECT_FALSE(IsSameSiteReferer(u"http://a:1@b/", u"a"));
  EXPECT_TRUE(IsSameSiteReferer(u"http://b/a@b", u"b"));  // an "@" in the path is no user name
}

// The colons inside the brackets do not start a port. The host runs to "]", and ":8080" after it
// is the port; an "x" in that place is neither a port nor the end of the host.
TEST_F(ChkrqTest, BracketedServerAddress) {
  page_.SetServerVariable(u"SERVER_NAME", u"[::1]");
  page_.SetServerVariable(u"HTTP_REFERER", u"http://[::1]:8080/x");
  Run();
  EXPECT_EQ(page_.Output(), u"");
  EXPECT_FALSE(IsSameSiteReferer(u"http://[::1]x/", u"[::1]"));
}

TEST_F(ChkrqTest, RefusalAfterEarlierOutputWritesThreeTextsThenEnds) {
  pageobjects::Write(page_.Response(), u"x");
  page_.SetServerVariable(u"HTTP_REFERER", u"http://evil.example/");
  // Clears the record of calls but not what was written, so "x" is still the first entry of
  // Writes() below.
  page_.ClearLog();
  Run();
  EXPECT_EQ(page_.Output(), u"x" + Refusal());
  EXPECT_EQ(page_.Writes(), (std::vector<std::u16string>{u"x", std::u16string(RefusalWarning()), u"<br>",
                                                         std::u16string(CreditLine())}));
  EXPECT_EQ(page_.Ends(), 1);
  const std::vector<std::u16string> log = page_.Log();
  // Must stop the test when it fails, since end() - 4 below would be invalid for a shorter log.
  // The lookups come earlier in the log, so only its tail is compared.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::u16string>(log.end() - 4, log.end()),
            (std::vector<std::u16string>{u"Response.Write", u"Response.Write", u"Response.Write", u"Response.End"}));
}

TEST_F(ChkrqTest, FailingWriteStopsAtOnce) {
  page_.SetServerVariable(u"HTTP_REFERER", u"");
  // The 2 selects the second write. The warning goes out, "<br>" fails, and the credit line and
  // the end are never tried. The failed write still counts, hence two writes but one text in the
  // output.
  page_.Fail(u"Response.Write", E_ACCESSDENIED, u"write refused", 2);
  Error e = Caught([&] { chkrq(page_.Request(), page_.Response()); });
  EXPECT_EQ(e.Hresult(), E_ACCESSDENIED);
  EXPECT_EQ(e.Description(), u"write refused");
  EXPECT_EQ(page_.Output(), RefusalWarning());
  EXPECT_EQ(page_.Count(u"Response.Write"), 2u);
  EXPECT_EQ(page_.Ends(), 0);
  EXPECT_EQ(page_.Count(u"Response.End"), 0u);
}

TEST_F(ChkrqTest, FailingEndKeepsTheOutput) {
  page_.SetServerVariable(u"HTTP_REFERER", u"");
  // The end comes after all three writes, so its failure is reported with the full refusal already
  // in the output.
  page_.FailStatus(u"Response.End", E_FAIL);
  EXPECT_EQ(Caught([&] { chkrq(page_.Request(), page_.Response()); }).Hresult(), E_FAIL);
  EXPECT_EQ(page_.Output(), Refusal());
}

TEST_F(ChkrqTest, FailedLookupWritesNothing) {
  // The last key names no variable. For kServerName the referer has already been read, and the
  // call must still stop without writing.
  const std::u16string_view keys[] = {kReferer, kServerName, u"Request.ServerVariables"};
  for (std::u16string_view key : keys) {
    SCOPED_TRACE(Narrow(key));
    SimPage page;
    // This referer would be refused, so a lookup error that was ignored would show as output.
    page.SetServerVariable(u"HTTP_REFERER", u"http://evil.example/");
    page.Fail(key, E_FAIL, u"lookup failed");
    EXPECT_EQ(Caught([&] { chkrq(page.Request(), page.Response()); }).Hresult(), E_FAIL);
    EXPECT_EQ(page.Output(), u"");
    EXPECT_EQ(page.Count(u"Response.Write") + page.Count(u"Response.End"), 0u);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

// Null and an array cannot become text, and each has its own error number. The table tries both
// values in both variables.
TEST_F(ChkrqTest, VariableWithoutTextFormFailsBeforeWriting) {
  struct Row {
    std::u16string_view name;
    Variant value;
    ErrorNumber number;
  };
  // clang-format off
  Row rows[] = {
      {u"HTTP_REFERER", Variant::Null(), ErrorNumber::kInvalidNull},
      {u"SERVER_NAME", Variant::Null(), ErrorNumber::kInvalidNull},
      {u"HTTP_REFERER", Split(u"a,b", u","), ErrorNumber::kTypeMismatch},
      {u"SERVER_NAME", Split(u"a,b", u","), ErrorNumber::kTypeMismatch},
  };
  // clang-format on
  for (Row& row : rows) {
    SCOPED_TRACE(Narrow(row.name));
    SimPage page;
    page.SetServerVariable(u"SERVER_NAME", kServer);
    page.SetServerVariable(u"HTTP_REFERER", u"http://evil.example/");
    // Replaces one of the two values set above, so the other stays usable and the error can come
    // only from this variable.
    page.SetServerVariable(row.name, row.value);
    EXPECT_EQ(Caught([&] { chkrq(page.Request(), page.Response()); }).Number(), row.number);
    EXPECT_EQ(page.Output(), u"");
    EXPECT_EQ(page.Ends(), 0);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
  // The referer's text form is taken before SERVER_NAME is looked up.
  page_.SetServerVariable(u"HTTP_REFERER", Variant::Null());
  Caught([&] { chkrq(page_.Request(), page_.Response()); });
  EXPECT_EQ(page_.Count(kServerName), 0u);
}

TEST_F(ChkrqTest, ObjectValuesStandForTheirDefaultValue) {
  page_.SetServerVariable(u"HTTP_REFERER", Variant::Dispatch(page_.Value(Variant::Text(u"http://www.site.test/"))));
  Run();
  EXPECT_EQ(page_.Output(), u"");
  page_.SetServerVariable(u"HTTP_REFERER", Variant::Dispatch(page_.Value(Variant::Text(u"http://evil/"))));
  Run();
  // The accepted call before wrote nothing, so the output is exactly one refusal.
  EXPECT_EQ(page_.Output(), Refusal());
}

TEST_F(ChkrqTest, EmptyReferencesFailWhereTheyAreUsed) {
  page_.SetServerVariable(u"HTTP_REFERER", u"http://evil.example/");
  // A null request fails at its first use, before anything is logged.
  EXPECT_EQ(Caught([&] { chkrq(nullptr, page_.Response()); }).Number(), ErrorNumber::kObjectRequired);
  EXPECT_TRUE(page_.Log().empty());

  // An empty response is only needed for a refusal.
  EXPECT_EQ(Caught([&] { chkrq(page_.Request(), nullptr); }).Number(), ErrorNumber::kObjectRequired);
  // The first call never got this far, so this one lookup belongs to the second. That call read
  // both variables and failed only when it needed the response.
  EXPECT_EQ(page_.Count(kServerName), 1u);
  EXPECT_EQ(page_.Output(), u"");
  page_.SetServerVariable(u"HTTP_REFERER", u"http://www.site.test/");
  EXPECT_EQ(chkrq(page_.Request(), nullptr).Raw().vt, VT_EMPTY);
}

}  // namespace
}  // namespace vexlo::test
