/*
 * Runs ContextObject, ServerVariable, Write, End and HTMLEncode against a simulated host page. A
 * test prepares the page with values, fixed answers or faults, calls a service, then reads the
 * page's log, output and reference counts to see what reached the host. The same keys, such as
 * Request.ServerVariables(SERVER_NAME), name a call when a fault is set and when the log is read.
 * A host failure has to arrive as an Error carrying the host's status, and the references have to
 * balance after a throw as well as after a success.
 */
#include "vexlo/pageobjects/page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "vexlo/pageobjects/sim.h"
#include "vexlo/values/dispatch.h"
#include "vexlo/values/error.h"

namespace vexlo::test {

using namespace vexlo::pageobjects;
namespace {

using Log = std::vector<std::u16string>;

// Braces, 32 hexadecimal digits and four hyphens make 38 characters, so 40 leave room for the
// terminator. The digits are upper case, as in the table below.
std::string Format(const IID& g) {
  char buf[40];
  // Data1 is an unsigned long on Windows while %X takes an unsigned int, hence the cast; the
  // shorter members promote to int by themselves.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

TEST(InterfaceIds, AreTheHostsPublishedOnes) {
  struct Row {
    const IID* iid;
    const char* text;
  };
  const Row rows[] = {
      {&kIID_IScriptingContext, "{D97A6DA0-A868-11CF-83AE-00B0C90C2BD8}"},
      {&kIID_IApplicationObject, "{D97A6DA0-A866-11CF-83AE-10A0C90C2BD8}"},
      {&kIID_IRequest, "{D97A6DA0-A861-11CF-93AE-00A0C90C2BD8}"},
      {&kIID_IResponse, "{D97A6DA0-A864-11CF-83BE-00A0C90C2BD8}"},
      {&kIID_IServer, "{D97A6DA0-A867-11CF-83AE-01A0C90C2BD8}"},
      {&kIID_ISessionObject, "{D97A6DA0-A865-11CF-83AF-00A0C90C2BD8}"},
  };
  for (const Row& row : rows) EXPECT_EQ(Format(*row.iid), row.text);
}

// The text an item stands for: its default value.
std::u16string ItemText(const Variant& item) {
  EXPECT_EQ(item.Raw().vt, VT_DISPATCH);
  // The expectation above records a failure but does not leave the function, so the type is tested
  // again before pdispVal is read as an object.
  if (item.Raw().vt != VT_DISPATCH) return u"<not an object>";
  Variant v = DefaultValue(item.Raw().pdispVal);
  EXPECT_EQ(v.Raw().vt, VT_BSTR);
  return std::u16string(platform::View(v.Raw().bstrVal));
}

// Every case ends with every reference the services took given back once.
class PageServicesTest : public ::testing::Test {
 protected:
  // TearDown runs after the locals of the test body are destroyed, so a Variant held to the end of
  // a test is already released here.
  void TearDown() override { EXPECT_TRUE(page_.Balanced()) << page_.Report(); }
  SimPage page_;
};

TEST_F(PageServicesTest, ContextPropertiesInAnyLetterCase) {
  struct Row {
    std::u16string_view name;
    IDispatch* expected;
  };
  const Row rows[] = {
      {u"Application", page_.Application()}, {u"Request", page_.Request()}, {u"Response", page_.Response()},
      {u"Server", page_.Server()},           {u"Session", page_.Session()}, {u"rEQUEST", page_.Request()},
      {u"SESSION", page_.Session()},
  };
  for (const Row& row : rows) EXPECT_EQ(ContextObject(page_.Context(), row.name).Get(), row.expected);
  // The rows ask for Request and for rEQUEST; both calls are logged under the one spelling, which
  // makes two.
  EXPECT_EQ(page_.Count(u"Context.Request"), 2u);
}

TEST_F(PageServicesTest, ContextPropertyAnswers) {
  page_.ReturnEmpty(u"Context.Session");
  // An empty object from the host is not an error: the caller gets an empty pointer and has to
  // test it.
  EXPECT_FALSE(ContextObject(page_.Context(), u"Session"));
  page_.Answer(u"Context.Server", Variant::Text(u"not an object"));
  // Text where an object is due is refused by the service with a type mismatch, while a name the
  // context does not have keeps the host's own status.
  EXPECT_EQ(Caught([&] { ContextObject(page_.Context(), u"Server"); }).Number(), ErrorNumber::kTypeMismatch);
  EXPECT_EQ(Caught([&] { ContextObject(page_.Context(), u"Cookies"); }).Hresult(), DISP_E_UNKNOWNNAME);
}

TEST_F(PageServicesTest, ServerVariablePresentAndAbsent) {
  page_.SetServerVariable(u"HTTP_REFERER", u"http://www.example.com/a");
  page_.SetServerVariable(u"SERVER_NAME", u"www.example.com");
  page_.SetServerVariable(u"HTTP_X_FORWARDED_FOR", u"");
  struct Row {
    std::u16string_view name;
    std::u16string_view text;
  };
  // A variable that is present but empty and one that is absent both read as the empty text, so
  // this path cannot tell them apart.
  const Row rows[] = {
      {u"HTTP_REFERER", u"http://www.example.com/a"},
      {u"SERVER_NAME", u"www.example.com"},
      {u"HTTP_X_FORWARDED_FOR", u""},  // present and empty
      {u"REMOTE_ADDR", u""},           // absent
  };
  for (const Row& row : rows) EXPECT_EQ(ItemText(ServerVariable(page_.Request(), row.name)), row.text) << "row";
  // A lookup makes two host calls, first the collection and then the item in it. Reading the
  // item's default value in ItemText adds no entry, so four lookups give eight.
  EXPECT_EQ(page_.Log(), (Log{u"Request.ServerVariables", u"Request.ServerVariables(HTTP_REFERER)",
                              u"Request.ServerVariables", u"Request.ServerVariables(SERVER_NAME)",
                              u"Request.ServerVariables", u"Request.ServerVariables(HTTP_X_FORWARDED_FOR)",
                              u"Request.ServerVariables", u"Request.ServerVariables(REMOTE_ADDR)"}));
}

TEST_F(PageServicesTest, CollectionIsTakenAfreshAndReleasedPerLookup) {
  page_.SetServerVariable(u"REMOTE_ADDR", u"203.0.113.9");
  Variant first = ServerVariable(page_.Request(), u"REMOTE_ADDR");
  // The item is still held, the collection already given back.
  EXPECT_EQ(page_.RefCount(u"ServerVariables"), 0);
  // The one reference is the one held by first.
  EXPECT_EQ(page_.RefCount(u"ServerVariables(REMOTE_ADDR)"), 1);
  // Nothing is kept between lookups: asking for the same name again fetches both the collection
  // and the item again, so each count goes to 2.
  Variant second = ServerVariable(page_.Request(), u"REMOTE_ADDR");
  EXPECT_EQ(page_.Count(u"Request.ServerVariables"), 2u);
  EXPECT_EQ(page_.Count(u"Request.ServerVariables(REMOTE_ADDR)"), 2u);
  EXPECT_EQ(ItemText(second), u"203.0.113.9");
}

TEST_F(PageServicesTest, WritesAppendInOrderAndEndIsRecorded) {
  Write(page_.Response(), u"警告！");
  Write(page_.Response(), u"");
  Write(page_.Response(), u"<br>");
  End(page_.Response());
  EXPECT_EQ(page_.Output(), u"警告！<br>");
  // The empty write is passed on to the host like the others. It adds nothing to the output but is
  // the second of three recorded writes.
  EXPECT_EQ(page_.Writes(), (Log{u"警告！", u"", u"<br>"}));
  EXPECT_EQ(page_.Ends(), 1);
  EXPECT_EQ(page_.Log(), (Log{u"Response.Write", u"Response.Write", u"Response.Write", u"Response.End"}));
}

TEST_F(PageServicesTest, HtmlEncode) {
  struct Row {
    std::u16string_view text;
    std::u16string_view encoded;
  };
  // Five characters are replaced. Line breaks, Chinese text and the no-break space stay as they
  // are, and text that is already encoded is encoded once more, so &amp; turns into &amp;amp;. The
  // last row gives its length because a plain literal would end at the null character.
  const Row rows[] = {
      {u"", u""},
      {u"Hello", u"Hello"},
      {u"&<>\"'", u"&amp;&lt;&gt;&quot;&#39;"},
      {u"a\r\nb\n\rc\rd\ne", u"a\r\nb\n\rc\rd\ne"},
      {u"<br />", u"&lt;br /&gt;"},
      {u"&amp;", u"&amp;amp;"},
      {u"中文\u00A0x", u"中文\u00A0x"},
      {std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const Row& row : rows) EXPECT_EQ(HTMLEncode(page_.Server(), row.text).View(), row.encoded);
  // The row with the empty text counts too: the service calls the host for it and does not answer
  // by itself.
  EXPECT_EQ(page_.Count(u"Server.HTMLEncode"), std::size(rows));
}

// One call of each service, named by the call it makes that fails.
struct Service {
  const char* label;
  std::u16string_view failing;  // the log key of the call made to fail
  std::function<void(SimPage&)> run;
};

// ServerVariable stands here twice because it makes two host calls, and each of them can fail: the
// collection, or the item looked up in it.
std::vector<Service> Services() {
  return {
      {"ContextObject", u"Context.Response", [](SimPage& p) { ContextObject(p.Context(), u"Response"); }},
      {"ServerVariable/collection", u"Request.ServerVariables",
       [](SimPage& p) { ServerVariable(p.Request(), u"SERVER_NAME"); }},
      {"ServerVariable/lookup", u"Request.ServerVariables(SERVER_NAME)",
       [](SimPage& p) { ServerVariable(p.Request(), u"SERVER_NAME"); }},
      {"Write", u"Response.Write", [](SimPage& p) { Write(p.Response(), u"x"); }},
      {"End", u"Response.End", [](SimPage& p) { End(p.Response()); }},
      {"HTMLEncode", u"Server.HTMLEncode", [](SimPage& p) { HTMLEncode(p.Server(), u"<"); }},
  };
}

// Each service fails in three ways: with a host exception that has a description, with an
// exception whose status wraps an error number, and with a bare failure status. A fresh page per
// case keeps faults and logs apart.
TEST(PageServiceFailures, HostStatusAndDescriptionReachTheError) {
  constexpr HRESULT kHostStatus = static_cast<HRESULT>(0x80004005u);
  // HresultOf and Number() are inverse here: 1234 packed into a status must come out as 1234
  // again.
  constexpr HRESULT kControlStatus = HresultOf(ErrorNumber{1234});
  for (const Service& s : Services()) {
    SCOPED_TRACE(s.label);
    {
      SimPage page;
      page.Fail(s.failing, kHostStatus, u"The host refused");
      Error e = Caught([&] { s.run(page); });
      EXPECT_EQ(e.Hresult(), kHostStatus);
      EXPECT_EQ(e.Description(), u"The host refused");
      EXPECT_TRUE(e.FromHost());
      // A failed call is logged as well, and being last shows that the service made no further
      // host call after it.
      EXPECT_EQ(page.Log().back(), s.failing);
      EXPECT_TRUE(page.Balanced()) << page.Report();
    }
    {
      // A status of the control facility shows as its error number.
      SimPage page;
      page.Fail(s.failing, kControlStatus, u"");
      Error e = Caught([&] { s.run(page); });
      EXPECT_EQ(e.Hresult(), kControlStatus);
      EXPECT_EQ(e.Number(), ErrorNumber{1234});
      EXPECT_TRUE(page.Balanced()) << page.Report();
    }
    {
      SimPage page;
      // FailStatus returns the status without exception details, so there is no description to
      // hand on.
      page.FailStatus(s.failing, E_ACCESSDENIED);
      Error e = Caught([&] { s.run(page); });
      EXPECT_EQ(e.Hresult(), E_ACCESSDENIED);
      EXPECT_EQ(e.Description(), u"");
      EXPECT_TRUE(page.Balanced()) << page.Report();
    }
  }
}

TEST(PageServiceFailures, OnlyTheChosenCallFails) {
  SimPage page;
  // Only the second write fails: a passes, b throws, c passes. The failed write leaves no text,
  // hence ac, but still counts as one of three calls.
  page.Fail(u"Response.Write", E_FAIL, u"second", 2);
  Write(page.Response(), u"a");
  EXPECT_EQ(Caught([&] { Write(page.Response(), u"b"); }).Description(), u"second");
  Write(page.Response(), u"c");
  EXPECT_EQ(page.Output(), u"ac");
  EXPECT_EQ(page.Count(u"Response.Write"), 3u);
  EXPECT_TRUE(page.Balanced()) << page.Report();
}

// A null object is answered with the object-required error. It is raised on the caller's side, so
// FromHost() is false, unlike the failures above.
TEST(PageServiceFailures, EmptyReferenceMakesNoCall) {
  const std::function<void()> calls[] = {
      [] { ContextObject(nullptr, u"Request"); },
      [] { ServerVariable(nullptr, u"REMOTE_ADDR"); },
      [] { Write(nullptr, u"x"); },
      [] { End(nullptr); },
      [] { HTMLEncode(nullptr, u"x"); },
  };
  SimPage page;
  for (const auto& call : calls) {
    Error e = Caught(call);
    EXPECT_EQ(e.Number(), ErrorNumber::kObjectRequired);
    EXPECT_FALSE(e.FromHost());
  }
  EXPECT_TRUE(page.Log().empty());
}

TEST(PageServiceFailures, PropertyAnsweringAnEmptyReference) {
  {
    // The lookup cannot be made in a collection that is not there.
    SimPage page;
    page.ReturnEmpty(u"Request.ServerVariables");
    EXPECT_EQ(Caught([&] { ServerVariable(page.Request(), u"SERVER_NAME"); }).Number(), ErrorNumber::kObjectRequired);
    EXPECT_EQ(page.Log(), (Log{u"Request.ServerVariables"}));
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
  {
    // A lookup answering an empty reference is handed on as it is.
    SimPage page;
    // The star stands for a lookup of whatever name.
    page.ReturnEmpty(u"Request.ServerVariables(*)");
    Variant v = ServerVariable(page.Request(), u"SERVER_NAME");
    EXPECT_EQ(v.Raw().vt, VT_DISPATCH);
    // The type says object although the pointer is null, so a caller has to test the pointer too
    // before using it.
    EXPECT_EQ(v.Raw().pdispVal, nullptr);
    EXPECT_TRUE(page.Balanced()) << page.Report();
  }
  {
    SimPage page;
    page.Answer(u"Request.ServerVariables", Variant::Text(u"HTTP_REFERER=x"));
    EXPECT_EQ(Caught([&] { ServerVariable(page.Request(), u"HTTP_REFERER"); }).Number(), ErrorNumber::kTypeMismatch);
    // The answer's type is checked before the lookup, so text in place of the collection causes no
    // second call.
    EXPECT_EQ(page.Count(u"Request.ServerVariables(HTTP_REFERER)"), 0u);
  }
}

TEST(PageServiceFailures, EncoderAnsweringSomethingOtherThanText) {
  SimPage page;
  // None of these is converted to text, neither the number 12 nor an object whose default value is
  // text. The array is declared after the page and so destroyed before it, which releases the
  // reference to the page's value object in time.
  const Variant answers[] = {Variant::Dispatch(nullptr), Variant(), Variant::Null(), Variant::I4(12),
                             Variant::Dispatch(page.Value(Variant::Text(u"x")))};
  for (const Variant& answer : answers) {
    page.ClearFaults();
    page.Answer(u"Server.HTMLEncode", answer);
    EXPECT_EQ(Caught([&] { HTMLEncode(page.Server(), u"a"); }).Number(), ErrorNumber::kTypeMismatch);
  }
  page.ClearFaults();
  // A null string is the empty text.
  VARIANT nullText;
  VariantInit(&nullText);
  nullText.vt = VT_BSTR;
  page.Answer(u"Server.HTMLEncode", Variant::Adopt(nullText));
  platform::Bstr empty = HTMLEncode(page.Server(), u"a");
  EXPECT_TRUE(empty);
  EXPECT_EQ(empty.View(), u"");
}

TEST(PageServiceFailures, MemberMissingOnTheObject) {
  SimPage page;
  // The Server object has no Write, the Response object no HTMLEncode.
  EXPECT_EQ(Caught([&] { Write(page.Server(), u"x"); }).Hresult(), DISP_E_UNKNOWNNAME);
  // Names are resolved per object and an unknown one is refused before a call takes place, which
  // is why the log stays empty at the end.
  EXPECT_EQ(Caught([&] { HTMLEncode(page.Response(), u"x"); }).Hresult(), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Caught([&] { ServerVariable(page.Response(), u"x"); }).Hresult(), DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(page.Log().empty());
}

}  // namespace
}  // namespace vexlo::test
