// vexlo.function driven as the page host drives it: created from its
// programmatic identifier, bound with OnStartPage and unbound with OnEndPage
// called by name through IDispatch, with counted COM objects standing in for
// the scripting context and the five intrinsic objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexlo/pageobjects/sim.h"
#include "wine_host.h"

namespace vexlo::winehost {
namespace {

using pageobjects::SimPage;
using platform::ComPtr;

constexpr std::u16string_view kWarning = u"警告！不允许从外部提交数据";
// Every character is one UTF-16 unit, 13 in all. A source file read in the wrong encoding would
// change the count and stop the build here, rather than fail later as a puzzling output mismatch.
static_assert(kWarning.size() == 13);

// The names under which SimPage counts references. Context is in the list because the component
// keeps the scripting context as well as the five objects read from it.
constexpr std::u16string_view kObjects[] = {u"Context", u"Application", u"Request", u"Response", u"Server", u"Session"};

std::u16string Env(std::u16string_view name, std::u16string_view fallback) {
  std::u16string n(name);
  char16_t buffer[2048];
  DWORD got = GetEnvironmentVariableW(platform::AsOle(n.c_str()), platform::AsOle(buffer), 2048);
  // A variable set to nothing also gives the fallback, because its length of 0 looks the same as
  // an unset one. So does a value that does not fit the buffer.
  if (got == 0 || got >= 2048) return std::u16string(fallback);
  return std::u16string(buffer, got);
}

// The credit line as the module was built (tests/wine/run passes the
// build's settings).
std::u16string CreditLine() {
  // Compared with the output unit by unit, quotes included. When the variables are unset, the
  // refusal rows pass only against a module built with these same fallback values.
  return u"<a href='" + Env(u"VEXLO_HOME_URL", u"https://www.example.com/") + u"'>" +
         Env(u"VEXLO_HOME_TEXT", u"www.example.com") + u"</a>";
}

// Detach gives up ownership, so whoever takes the VARIANT must clear it. Passing it to Invoke does
// that; passing it straight to Call would leave the text allocated.
VARIANT Text(std::u16string_view s) { return Variant::Text(s).Detach(); }

// The value carries a reference of its own on the object. Invoke clears it after the call, so the
// counts read afterwards show only what the component kept.
VARIANT Disp(IDispatch* p) { return Variant::Dispatch(p).Detach(); }

// Hands each value to an owner that clears it.
void ClearAll(std::vector<VARIANT>& vs) {
  for (VARIANT& v : vs) {
    // The owner is destroyed at the end of each pass and frees the value. The bytes left in the
    // vector may still look like a live value, so treat the vector as spent afterwards.
    Variant owned = Variant::Adopt(v);
  }
}

class PageHost : public testing::Test {
 protected:
  void SetUp() override {
    // Starts as a failure so that a creation helper which left it unset could not pass for
    // success.
    HRESULT hr = E_FAIL;
    obj_ = CreateByProgId(&hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(obj_);
    ASSERT_TRUE(page_.Balanced()) << page_.Report();
  }
  void TearDown() override {
    // Releasing the instance first lets a test end while still bound. The balance check that
    // follows then works as a leak check on page_ for every test of this fixture.
    obj_.Reset();
    EXPECT_TRUE(page_.Balanced()) << page_.Report();
  }

  // OnStartPage with the context passed as the page host passes it.
  Outcome Bind(SimPage& page) { return Invoke(u"OnStartPage", {Disp(page.Context())}); }
  // Takes the arguments by value and clears them after the call, so it suits values made by Text
  // and Disp. Tests that pass a variable by reference use Call directly and look at the variable
  // themselves afterwards.
  Outcome Invoke(std::u16string_view name, std::vector<VARIANT> args = {}) {
    Outcome out = Call(obj_.Get(), name, args);
    ClearAll(args);
    return out;
  }
  long Refs(std::u16string_view object) const { return page_.RefCount(object); }

  // Declared before obj_ and therefore destroyed after it, so the objects an instance may still
  // hold outlive the instance.
  SimPage page_;
  ComPtr<IDispatch> obj_;
};

TEST_F(PageHost, CreatedFromItsProgrammaticIdentifier) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(platform::AsOle(u"vexlo.function"), &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, kClsid));
  ComPtr<IUnknown> dual;
  EXPECT_EQ(obj_.As(kIid, &dual), S_OK);
  ComPtr<IUnknown> none;
  // An instance is not its own class object, so asking it for the factory interface must fail.
  EXPECT_EQ(obj_.As(IID_IClassFactory, &none), E_NOINTERFACE);
  UINT count = 0;
  EXPECT_EQ(obj_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

TEST_F(PageHost, OnStartPageHoldsOneReferenceOnEachObjectAndOnEndPageDropsThem) {
  Outcome start = Bind(page_);
  ASSERT_EQ(start.hr, S_OK) << Narrow(start.description);
  EXPECT_EQ(start.result.Kind(), VT_EMPTY) << "OnStartPage has no result";
  // Exactly one, Context included: the reference carried by the argument is already gone, so a 2
  // would mean a surplus reference in the component.
  for (auto name : kObjects) EXPECT_EQ(Refs(name), 1) << Narrow(name);

  Outcome end = Invoke(u"OnEndPage");
  ASSERT_EQ(end.hr, S_OK);
  EXPECT_EQ(end.result.Kind(), VT_EMPTY);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
}

TEST_F(PageHost, OnStartPageTakesTheContextByReferenceToo) {
  Variant context = Variant::Dispatch(page_.Context());
  Outcome start = Call(obj_.Get(), u"OnStartPage", {Ref(context)});
  EXPECT_EQ(start.hr, S_OK) << Narrow(start.description);
  EXPECT_EQ(context.Raw().vt, VT_DISPATCH);
  EXPECT_EQ(context.Raw().pdispVal, page_.Context()) << "the argument is never assigned";
  // Cleared before counting, because this variable holds a reference too and Context would
  // otherwise show 2 instead of 1.
  context.Clear();
  for (auto name : kObjects) EXPECT_EQ(Refs(name), 1) << Narrow(name);
  EXPECT_EQ(Invoke(u"OnEndPage").hr, S_OK);
}

TEST_F(PageHost, SecondOnStartPageReleasesTheFirstPage) {
  // This page dies at the end of the test body, before TearDown releases the instance. The
  // OnEndPage below is therefore needed, or the instance would be left with pointers into a
  // destroyed page.
  SimPage second;
  ASSERT_EQ(Bind(page_).hr, S_OK);
  ASSERT_EQ(Bind(second).hr, S_OK);
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
  for (auto name : kObjects) EXPECT_EQ(second.RefCount(name), 1) << Narrow(name);
  ASSERT_EQ(Invoke(u"OnEndPage").hr, S_OK);
  EXPECT_TRUE(second.Balanced()) << second.Report();
}

TEST_F(PageHost, ReleasingABoundInstanceReleasesEveryReference) {
  ASSERT_EQ(Bind(page_).hr, S_OK);
  // No OnEndPage comes first: the last release alone has to drop the references. TearDown's second
  // Reset then finds an empty pointer.
  obj_.Reset();
  EXPECT_TRUE(page_.Balanced()) << page_.Report();
}

TEST_F(PageHost, FailedSessionReadStopsOnStartPageWithTheHostsError) {
  const auto kHostError = static_cast<HRESULT>(0x80004005);
  page_.Fail(u"Context.Session", kHostError, u"session state is off");
  Outcome start = Bind(page_);
  // The dispatch status says only that an exception record was filled in; the host's own code and
  // text travel in the record's scode and description.
  EXPECT_EQ(start.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(start.scode, kHostError);
  EXPECT_EQ(start.description, u"session state is off");
  // Session is read last, so the five references taken before the failure stay in place instead of
  // being rolled back. TearDown drops them by releasing the instance.
  for (auto name : {u"Context", u"Application", u"Request", u"Response", u"Server"}) EXPECT_EQ(Refs(name), 1);
  EXPECT_EQ(Refs(u"Session"), 0);
  page_.SetServerVariable(u"SERVER_NAME", u"a.test");
  page_.SetServerVariable(u"HTTP_REFERER", u"http://a.test/");
  // Checks only that the call succeeds; S_OK is also what chkrq returns when it refuses a request.
  EXPECT_EQ(Invoke(u"chkrq").hr, S_OK) << "the stored references still serve";
}

struct RefererRow {
  std::u16string_view referer;
  std::u16string_view server;
  bool accepted;
};

TEST_F(PageHost, ChkrqAcceptsOrRefusesAndWritesTheWarningExactly) {
  // Accepted: an http or https address (scheme in any letter case) whose host
  // is exactly the server name, then a port, a path, a query, a fragment or
  // nothing.
  const RefererRow rows[] = {
      {u"http://www.site.test/", u"www.site.test", true},
      {u"http://www.site.test", u"www.site.test", true},
      {u"http://www.site.test:8080/a.asp?x=1", u"www.site.test", true},
      {u"HTTP://www.site.test/", u"www.site.test", true},
      {u"https://www.site.test/a", u"www.site.test", true},
      {u"http://WWW.SITE.TEST/", u"www.site.test", false},
      {u"http://www.site.test#top", u"www.site.test", true},
      {u"http://www.site.test.example/", u"www.site.test", false},
      {u"http://www.site.test:/", u"www.site.test", false},
      {u"anyway:www.site.test/", u"www.site.test", false},
      {u"http://user@www.site.test/", u"www.site.test", false},
      {u"http://www.site", u"www.site.test", false},
      {u"http://elsewhere.test/", u"www.site.test", false},
      {u"", u"www.site.test", false},
      {u"http://elsewhere.test/", u"", false},
      {u"", u"", false},
  };
  const std::u16string credit = CreditLine();
  for (const RefererRow& row : rows) {
    SCOPED_TRACE(Narrow(row.referer) + " | " + Narrow(row.server));
    SimPage page;
    page.SetServerVariable(u"HTTP_REFERER", row.referer);
    page.SetServerVariable(u"SERVER_NAME", row.server);
    ASSERT_EQ(Bind(page).hr, S_OK);
    Outcome out = Invoke(u"chkrq");
    EXPECT_EQ(out.hr, S_OK) << Narrow(out.description);
    // A refusal is not reported to the caller; it shows only in what was written and in the call
    // to End.
    EXPECT_EQ(out.result.Kind(), VT_EMPTY);
    if (row.accepted) {
      EXPECT_EQ(page.Output(), u"");
      EXPECT_EQ(page.Ends(), 0);
    } else {
      EXPECT_EQ(page.Output(), std::u16string(kWarning) + u"<br>" + credit) << Narrow(page.Output());
      // Output joins the pieces, so this second check pins down that they arrive as three separate
      // writes in this order.
      EXPECT_EQ(page.Writes(), (std::vector<std::u16string>{std::u16string(kWarning), u"<br>", credit}));
      EXPECT_EQ(page.Ends(), 1);
    }
    // Must come before the row's page goes out of scope, since the instance outlives it.
    ASSERT_EQ(Invoke(u"OnEndPage").hr, S_OK);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

TEST_F(PageHost, ChkrqHandsOnAFailedWriteAndDoesNotEnd) {
  const auto kHostError = static_cast<HRESULT>(0x80070070);
  page_.SetServerVariable(u"SERVER_NAME", u"www.site.test");
  // The trailing 2 makes the second write the failing one. No referer is set, so chkrq refuses:
  // the warning goes out, "<br>" fails, and neither the credit line nor End is reached.
  page_.Fail(u"Response.Write", kHostError, u"the client went away", 2);
  ASSERT_EQ(Bind(page_).hr, S_OK);
  Outcome out = Invoke(u"chkrq");
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.scode, kHostError);
  EXPECT_EQ(out.description, u"the client went away");
  EXPECT_EQ(page_.Output(), kWarning);
  EXPECT_EQ(page_.Ends(), 0);
  EXPECT_EQ(Invoke(u"OnEndPage").hr, S_OK);
}

struct AddressRow {
  // Tells a header that is absent from one that is present but empty; the first two rows differ
  // only in this.
  bool forwardedPresent;
  std::u16string_view forwarded;
  std::u16string_view expected;
};

TEST_F(PageHost, GetIpPrefersAWellFormedFirstForwardedAddress) {
  // The first forwarded address, when it is a well-formed IPv4 or IPv6
  // address that fits 30 units as sent or in its shortest form; otherwise
  // the peer's.
  const AddressRow rows[] = {
      {false, u"", u"203.0.113.9"},
      {true, u"", u"203.0.113.9"},
      {true, u"192.0.2.10", u"192.0.2.10"},
      {true, u"unknown", u"203.0.113.9"},
      {true, u"Unknown", u"203.0.113.9"},
      {true, u"192.0.2.10, 198.51.100.7", u"192.0.2.10"},
      {true, u"192.0.2.10;198.51.100.7", u"192.0.2.10"},
      {true, u"192.0.2.10;198.51.100.7,198.51.100.8", u"203.0.113.9"},
      {true, u",192.0.2.10", u"203.0.113.9"},
      {true, u"  192.0.2.10  ", u"192.0.2.10"},
      {true, u"\t192.0.2.10", u"203.0.113.9"},
      {true, u"192.0.2.256", u"203.0.113.9"},
      {true, u"2001:0db8:85a3:0000:0000:8a2e:0370:7334", u"2001:db8:85a3::8a2e:370:7334"},
      {true, u"2001:db8:85a3:1234:5678:8a2e:370:7334", u"203.0.113.9"},
      {true, u"                   192.168.1.100", u"192.168.1.100"},
      {true, u"2001:db8::1, 192.0.2.10", u"2001:db8::1"},
      {true, u"<script>", u"203.0.113.9"},
  };
  for (const AddressRow& row : rows) {
    SCOPED_TRACE(Narrow(row.forwarded));
    SimPage page;
    page.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
    if (row.forwardedPresent) page.SetServerVariable(u"HTTP_X_FORWARDED_FOR", row.forwarded);
    ASSERT_EQ(Bind(page).hr, S_OK);
    Outcome out = Invoke(u"getIP");
    ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
    // Reads the raw type, so a result handed back as a reference to text would fail even though
    // its text matched.
    EXPECT_EQ(out.result.Raw().vt, VT_BSTR);
    EXPECT_EQ(TextOf(out.result), row.expected);
    ASSERT_EQ(Invoke(u"OnEndPage").hr, S_OK);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
}

// Decimals and dates as a late-bound client passes them: the module's text
// form, currency check and write-back agree with the system's own
// conversions (VarBstrFromDec, VarCyFromDec, VarBstrFromDate for the user's
// locale).
TEST_F(PageHost, DecimalsAndDatesAgreeWithTheSystemsConversions) {
  ASSERT_EQ(Bind(page_).hr, S_OK);
  const std::u16string_view decimals[] = {
      u"-123.4500",
      u"1.2345678901234567890123456789",  // 28 places
      u"0.0000000000000000000000000001",
      u"79228162514264337593543950335",
      u"-79228162514264337593543950335",
      // Wine's decimal to currency goes through a double, so the checks at
      // the last units of the range are left to the native tests.
      u"922337203685477",
      u"922337203685478",
      u"1000000000000000000",
      u"120.50",
      u"0",
  };
  for (std::u16string_view written : decimals) {
    SCOPED_TRACE(Narrow(written));
    std::u16string text(written);
    VARIANT dec;
    VariantInit(&dec);
    // The expected texts come from the system at run time, not from literals, so the comparison
    // follows the user's locale.
    ASSERT_EQ(VarDecFromStr(platform::AsOle(text.data()), LOCALE_USER_DEFAULT, 0, &dec.decVal), S_OK);
    // Set after the conversion because a DECIMAL covers the whole VARIANT and its reserved first
    // word lies on vt; setting the type earlier would let the conversion overwrite it.
    dec.vt = VT_DECIMAL;
    platform::Bstr want;
    ASSERT_EQ(VarBstrFromDec(&dec.decVal, LOCALE_USER_DEFAULT, 0, want.Put()), S_OK);
    CY cy{};
    // Currency ends at 922337203685477.5807, so 922337203685477 converts and 922337203685478 does
    // not. chkmoney must give the same yes or no.
    const bool currency = SUCCEEDED(VarCyFromDec(&dec.decVal, &cy));

    Variant var;
    // A plain copy of the bytes is enough, since a decimal owns no memory; dec stays usable for
    // the calls below.
    var.Raw() = dec;
    Outcome out = Call(obj_.Get(), u"ChkLen", {Ref(var)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
    EXPECT_EQ(TextOf(var), want.View());
    EXPECT_EQ(out.result.Raw().iVal, static_cast<SHORT>(want.View().size()));
    // ChkLen has replaced the decimal with allocated text. Without this, the raw assignment
    // further down would overwrite the pointer and leak it.
    var.Clear();

    out = Call(obj_.Get(), u"chkmoney", {dec});
    EXPECT_EQ(out.result.Raw().boolVal, currency ? VARIANT_TRUE : VARIANT_FALSE);

    var.Raw() = dec;
    out = Call(obj_.Get(), u"formatbody", {Ref(var)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
    EXPECT_EQ(TextOf(var), want.View());
  }

  // Whole days plus a fraction of a day: 3909 / 86400 is 01:05:09. The list covers date with time,
  // date alone, time alone, zero, a negative value and the last second of the last day in range.
  // In -1.25 the fraction still counts forward from midnight, giving 06:00 on the day before day
  // zero.
  const double dates[] = {46377 + 3909 / 86400.0, 46377, 3909 / 86400.0, 0, -1.25, 2958465 + 86399 / 86400.0};
  for (double date : dates) {
    SCOPED_TRACE(date);
    platform::Bstr want;
    ASSERT_EQ(VarBstrFromDate(date, LOCALE_USER_DEFAULT, 0, want.Put()), S_OK);
    Variant var;
    var.Raw().vt = VT_DATE;
    var.Raw().date = date;
    Outcome out = Call(obj_.Get(), u"formatbody", {Ref(var)});
    ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
    EXPECT_EQ(TextOf(var), want.View());
  }
  ASSERT_EQ(Invoke(u"OnEndPage").hr, S_OK);
}

TEST_F(PageHost, FormatbodyWritesTheEncodedTextBackAndReturnsItWithTags) {
  ASSERT_EQ(Bind(page_).hr, S_OK);

  // Tells the two outputs apart: the variable gets the entities but keeps its line breaks, while
  // the result also turns each CR LF pair into a tag. The lone LF between c and d stays as it is
  // in both.
  Variant var = Variant::Text(u"a<b>\r\nc\nd\r\n");
  Outcome out = Call(obj_.Get(), u"formatbody", {Ref(var)});
  ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
  EXPECT_EQ(TextOf(var), u"a&lt;b&gt;\r\nc\nd\r\n");
  EXPECT_EQ(TextOf(out.result), u"a&lt;b&gt;<br />c\nd<br />");

  Variant empty;
  out = Call(obj_.Get(), u"formatbody", {Ref(empty)});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(empty.Raw().vt, VT_BSTR) << "Empty becomes the empty text";
  EXPECT_EQ(TextOf(out.result), u"");

  // A literal: the same result, the written-back value goes nowhere.
  out = Invoke(u"formatbody", {Text(u"x\r\ny")});
  ASSERT_EQ(out.hr, S_OK) << Narrow(out.description);
  EXPECT_EQ(TextOf(out.result), u"x<br />y");

  // A bare VARIANT is enough here, because Null owns nothing that would need clearing.
  VARIANT nullVar;
  VariantInit(&nullVar);
  nullVar.vt = VT_NULL;
  out = Call(obj_.Get(), u"formatbody", {Ref(nullVar)});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.Number(), 94);
  // The failure comes before any write-back, so the caller's variable keeps its type.
  EXPECT_EQ(nullVar.vt, VT_NULL);
  EXPECT_EQ(Invoke(u"OnEndPage").hr, S_OK);
}

TEST_F(PageHost, PageMethodsFailAfterOnEndPageWithoutCallingTheHost) {
  page_.SetServerVariable(u"SERVER_NAME", u"www.site.test");
  ASSERT_EQ(Bind(page_).hr, S_OK);
  ASSERT_EQ(Invoke(u"OnEndPage").hr, S_OK);
  // Empties the log after OnEndPage, so whatever it holds at the check below was called by an
  // unbound instance.
  page_.ClearLog();

  for (auto name : {u"chkrq", u"getIP"}) {
    Outcome out = Invoke(name);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION) << Narrow(name);
    // 424 is the runtime's "Object required" error, raised because the page objects are gone.
    EXPECT_EQ(out.Number(), 424) << Narrow(name);
    EXPECT_EQ(out.result.Kind(), VT_EMPTY) << Narrow(name);
  }
  // formatbody belongs to the methods that need a page, although its work is on text alone. It
  // must fail before encoding, or the variable would come back as "&lt;kept&gt;".
  Variant var = Variant::Text(u"<kept>");
  Outcome out = Call(obj_.Get(), u"formatbody", {Ref(var)});
  EXPECT_EQ(out.Number(), 424);
  EXPECT_EQ(TextOf(var), u"<kept>");
  EXPECT_TRUE(page_.Log().empty()) << "no host call after OnEndPage";
  EXPECT_EQ(page_.Output(), u"");

  // ChkNum and MakeRnd use no page object, so they go on working while unbound. MakeRnd's text is
  // random, so only its length can be checked.
  Outcome num = Invoke(u"ChkNum", {Text(u"12")});
  ASSERT_EQ(num.hr, S_OK);
  EXPECT_EQ(num.result.Raw().vt, VT_BOOL);
  EXPECT_EQ(num.result.Raw().boolVal, VARIANT_TRUE);
  Outcome rnd = Invoke(u"MakeRnd", {Variant::I4(3).Detach()});
  ASSERT_EQ(rnd.hr, S_OK);
  EXPECT_EQ(TextOf(rnd.result).size(), 3u);
}

TEST_F(PageHost, NamesAreFoundInAnyLetterCaseAndOthersRefused) {
  struct Row {
    std::u16string_view name;
    DISPID id;
  };
  // The identifiers follow the methods' order from 0x60030000, so OnEndPage, the fifteenth, is
  // 0x6003000E. Scripts and early-bound clients may have them stored, so reordering methods would
  // break callers.
  const Row rows[] = {{u"OnStartPage", 0x60030000}, {u"onstartpage", 0x60030000}, {u"CHKRQ", 0x60030001},
                      {u"chklen", 0x60030007},      {u"getip", 0x6003000C},       {u"formatbody", 0x6003000D},
                      {u"FORMATBODY", 0x6003000D},  {u"FormatBody", 0x6003000D},  {u"onEndPage", 0x6003000E}};
  for (const Row& row : rows) {
    // GetIDsOfNames takes pointers to writable, terminated text, which a view of a literal does
    // not offer.
    std::u16string n(row.name);
    LPOLESTR names[] = {platform::AsOle(n.data())};
    DISPID id = 0;
    EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Narrow(row.name);
    EXPECT_EQ(id, row.id) << Narrow(row.name);
  }
  std::u16string n = u"NoSuchMethod";
  LPOLESTR names[] = {platform::AsOle(n.data())};
  DISPID id = 0;
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  // The identifier must be overwritten with DISPID_UNKNOWN, not left at the 0 it started with,
  // which a caller could mistake for a real one.
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

}  // namespace
}  // namespace vexlo::winehost
