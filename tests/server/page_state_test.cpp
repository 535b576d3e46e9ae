// A page's state: its session found and ended in one place, the request's
// cookies, and the head a page composes, within its bounds.
#include "vexlo/server/page/page_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vexlo/values/error.h"

namespace vexlo::server {
namespace {

// Checks a page's state directly, without running a page: which session a request's cookies lead
// to, when a session is made or dropped, and which text, cookies and header lines the head
// accepts. The fixture wires one PageState by address to a request, route, session store and
// application, so a test fills in the request first and then calls the state. Cases that need
// other wiring build a second PageState over the same request and store. The plain cases call free
// functions on a text, a cookie or a date.
struct PageFixture : ::testing::Test {
  PageFixture() {
    st.request = &request;
    st.sessions = &sessions;
    st.application = &application;
    st.codePage = 65001;
    route.where.virtualPath = "/dir/page.asp";
    st.route = &route;
    st.root = std::filesystem::path("/site");
  }
  HttpRequest request;
  PageRoute route;
  Sessions sessions;
  Application application;
  // Declared last, so it is destroyed before the members whose addresses it holds.
  PageState st;
};

TEST_F(PageFixture, TheSessionCookieFindsTheSessionAndIsNotAPageCookie) {
  std::shared_ptr<Session> s = sessions.Create();
  {
    std::lock_guard lock(s->mutex);
    // Differs from the 65001 the fixture gives the page, so the 936 returned by FindSession can
    // only have come from this session.
    s->codePage = 936;
  }
  // The cookie's name is in lower case here, though it is issued in upper case: the lookup ignores
  // case.
  request.headers = {{"Cookie", "a=1; vexlosession=" + s->token + "; b=2"}};
  EXPECT_EQ(st.FindSession(), 936u);
  EXPECT_EQ(st.session, s);
  EXPECT_EQ(&st.SessionData(), s.get());
  EXPECT_EQ(st.NewSessionCookie(), "");  // the client has it already
  ASSERT_EQ(st.Cookies().size(), 2u);
  EXPECT_EQ(st.Cookies().All()[0].name, u"a");
  EXPECT_EQ(st.Cookies().All()[1].name, u"b");
}

// Cookies on two lines, as HTTP/2 and some clients send them, are one header.
TEST_F(PageFixture, EveryCookieLineIsReadForTheSessionAndThePage) {
  std::shared_ptr<Session> s = sessions.Create();
  for (const Headers& lines :
       {Headers{{"Cookie", "a=1"}, {"cookie", "VEXLOSESSION=" + s->token + "; b=2"}},
        Headers{{"Cookie", "VEXLOSESSION=" + s->token}, {"X-Other", "c=3"}, {"COOKIE", "a=1; b=2"}}}) {
    // A new state for each layout, so a session found in the first cannot make the second pass.
    // The c=3 under X-Other must not be read, which is why two cookies are expected.
    PageState page;
    page.request = &request;
    page.sessions = &sessions;
    page.codePage = 65001;
    request.headers = lines;
    page.FindSession();
    EXPECT_EQ(page.session, s) << lines[0].second;
    ASSERT_EQ(page.Cookies().size(), 2u) << lines[0].second;
    EXPECT_EQ(page.Cookies().All()[0].name, u"a");
    EXPECT_EQ(page.Cookies().All()[1].name, u"b");
  }
}

TEST_F(PageFixture, AnUnknownTokenGivesANewSessionAndItsCookie) {
  request.headers = {{"Cookie", "VEXLOSESSION=0123"}};
  // Zero means no session was found. Looking one up makes none; SessionData does that on first
  // use.
  EXPECT_EQ(st.FindSession(), 0u);
  EXPECT_EQ(st.session, nullptr);
  Session& s = st.SessionData();
  EXPECT_TRUE(st.sessionIsNew);
  EXPECT_EQ(st.NewSessionCookie(), "VEXLOSESSION=" + s.token + "; path=/; HttpOnly");
  EXPECT_EQ(sessions.Find(s.token).get(), &s);
}

TEST_F(PageFixture, ANewSessionIsTakenWithItsTurnAndAPageWithoutSessionStateHasNone) {
  std::vector<Session*> turns;
  st.takeTurn = [&](const std::shared_ptr<Session>& s) {
    turns.push_back(s.get());
    return true;
  };
  Session& s = st.SessionData();
  st.SessionData();
  // The second SessionData call returns the session already held and asks for no further turn.
  EXPECT_EQ(turns, std::vector<Session*>{&s});  // once, when it was made

  pages::Page page;
  page.sessionState = false;
  PageState off;
  off.request = &request;
  off.sessions = &sessions;
  off.page = &page;
  try {
    off.SessionData();
    ADD_FAILURE() << "Session on a page without session state";
  } catch (const Error& e) {
    EXPECT_EQ(e.Hresult(), kNoSessionState);
  }
  // The refusal comes before a session is made, so the state holds none.
  EXPECT_EQ(off.session, nullptr);
}

TEST_F(PageFixture, AnAbandonedSessionIsForgottenWhenThePageEnds) {
  Session& s = st.SessionData();
  std::string token = s.token;
  s.values.Put(u"v", Variant::I4(1).Raw());
  {
    // The lock covers only the flag and is released before EndSession runs.
    std::lock_guard lock(s.mutex);
    s.abandoned = true;
  }
  st.EndSession();
  EXPECT_EQ(sessions.Find(token), nullptr);
  EXPECT_EQ(s.values.Count(), 0u);
  EXPECT_EQ(st.NewSessionCookie(), "");  // no cookie for a session gone
}

TEST_F(PageFixture, NoSessionPastTheCapWhenEveryOneIsHeld) {
  sessions.SetLimit(1);
  // Holding this pointer keeps the single allowed session in use, the condition under which
  // SessionData throws.
  std::shared_ptr<Session> other = sessions.Create();
  EXPECT_THROW(st.SessionData(), Error);
  EXPECT_TRUE(st.noSession);
}

TEST(HeadText, ControlCharactersAndBadNamesAreRefused) {
  struct Row {
    std::u16string_view text;
    bool headerText, headerName, cookieName, cookieAttribute;
  };
  // clang-format off
  const Row rows[] = {
      // text                      value  header cookie attribute
      {u"plain",                   true,  true,  true,  true},
      {u"a b",                     true,  false, false, true},
      {u"line\r\nSet-Cookie: x=1", false, false, false, false},
      {u"tab\t",                   false, false, false, false},
      {u"del\x7f",                 false, false, false, false},
      {u"/; Domain=evil.example",  true,  false, false, false},
      {u"a=b",                     true,  false, false, true},
      {u"",                        true,  false, false, true},
      {u"Content-Length",          true,  false, true,  true},
      {u"transfer-encoding",       true,  false, true,  true},
      {u"X-Custom_1",              true,  true,  true,  true},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
    // Turns a refusal into false. Only Error counts as one; another exception type would escape
    // and fail the test.
    auto ok = [](auto f) {
      try {
        f();
        return true;
      } catch (const Error&) {
        return false;
      }
    };
    EXPECT_EQ(ok([&] { RequireHeaderText(r.text, u"t"); }), r.headerText);
    // Content-Length and transfer-encoding are well formed but still refused as header names, in
    // either letter case; as cookie names they pass.
    EXPECT_EQ(ok([&] { RequireHeaderName(r.text); }), r.headerName);
    EXPECT_EQ(ok([&] { RequireCookieName(r.text); }), r.cookieName);
    // A semicolon would start a new attribute, so "/; Domain=evil.example" is refused here though
    // it passes as a header value.
    EXPECT_EQ(ok([&] { RequireCookieAttribute(r.text, u"t"); }), r.cookieAttribute);
  }
}

TEST(SetCookieValue, NameAndValueEncodedWithTheAttributesSet) {
  ResponseCookie c{u"a b", u"x;y\u00e9"};
  EXPECT_EQ(SetCookieValue(c, 65001), "a+b=x%3By%C3%A9; path=/");
  c.expires = 46023.5;  // 2026-01-01 12:00
  c.domain = u"example.com";
  c.secure = true;
  // An empty path leaves the attribute out instead of writing "path=" with nothing after it.
  c.path.clear();
  EXPECT_EQ(SetCookieValue(c, 65001),
            "a+b=x%3By%C3%A9; expires=Thu, 01 Jan 2026 12:00:00 GMT; domain=example.com; secure");
}

TEST(CookieDate, DatesToTheNearestSecondWithinTheYearsOfADate) {
  struct Row {
    double date;
    std::string_view text;
  };
  // 0.99999999 of a day is about 0.0009 seconds short of midnight, so rounding must carry into the
  // next date, while 59.4 seconds rounds down to 59. A date outside the years 100 to 9999 gives
  // empty text.
  const Row rows[] = {
      {0.0, "Sat, 30 Dec 1899 00:00:00 GMT"},
      {-1.25, "Fri, 29 Dec 1899 06:00:00 GMT"},  // a negative date's time counts from its day's start
      {46023.0 + 0.99999999, "Fri, 02 Jan 2026 00:00:00 GMT"},
      {46023.0 + 1.0 / 86400 * 59.4, "Thu, 01 Jan 2026 00:00:59 GMT"},
      {-657434.0, "Fri, 01 Jan 0100 00:00:00 GMT"},
      {-657435.0, ""},
      {2958466.0, ""},  // the year 10000
  };
  for (const Row& r : rows) EXPECT_EQ(CookieDate(r.date), r.text) << r.date;
}

TEST_F(PageFixture, AHeadPastItsBoundsIsRefusedAndLeftAsItWas) {
  AddHeaderLine(st, "X-A", "1", u"t");
  std::size_t bytes = st.HeadBytes();
  // The value alone fills the line's limit, so the name takes it over.
  EXPECT_THROW(AddHeaderLine(st, "X-Long", std::string(pages::kMaxHeaderLine, 'v'), u"t"), Error);
  // Leaves 100 bytes for the name and separators, so these lines pass the limit on one line and
  // only the limit on the whole head can refuse them.
  std::size_t line = pages::kMaxHeaderLine - 100;
  while (st.HeadBytes() + line + 20 <= pages::kMaxHeadBytes) AddHeaderLine(st, "X-Fill", std::string(line, 'v'), u"t");
  std::size_t count = st.headers.size();
  EXPECT_THROW(AddHeaderLine(st, "X-Fill", std::string(line, 'v'), u"t"), Error);
  EXPECT_EQ(st.headers.size(), count);
  EXPECT_GT(st.HeadBytes(), bytes);

  // A cookie refused for its length leaves no cookie behind.
  EXPECT_THROW(PutCookie(st, u"big", std::u16string(line, u'v')), Error);
  // The refused cookie is not left listed under its name without a value.
  EXPECT_TRUE(st.cookiesOut.empty());
}

TEST_F(PageFixture, CookiesByNameIgnoreLetterCaseAndCountTheirLine) {
  PutCookie(st, u"Name", u"1");
  PutCookie(st, u"NAME", u"22");
  ASSERT_EQ(st.cookiesOut.size(), 1u);
  EXPECT_EQ(st.cookiesOut[0].value, u"22");
  // The second put keeps the first spelling of the name and recounts the line: 12 bytes for
  // "Set-Cookie: ", 2 for the line end and 15 for "Name=22; path=/" make 29, one more than with
  // the value "1".
  EXPECT_EQ(st.cookiesOut[0].bytes, std::string("Set-Cookie: \r\nName=22; path=/").size());
  EXPECT_EQ(&CookieNamed(st, u"name"), &st.cookiesOut[0]);
  // Asking for an unknown name adds a cookie, so this lookup changes the head.
  CookieNamed(st, u"other");
  EXPECT_EQ(st.cookiesOut.size(), 2u);
}

TEST_F(PageFixture, MapPathStaysUnderTheRoot) {
  // Gives the expected path the platform's own separators, so the same literals serve on Windows.
  auto native = [](std::string_view p) { return std::filesystem::path(p).make_preferred().u16string(); };
  // A relative path starts from the folder of the page's virtual path, /dir, so "../c" below lands
  // on /c.
  EXPECT_EQ(MapVirtual(st, u"x.txt"), native("/site/dir/x.txt"));
  EXPECT_EQ(MapVirtual(st, u"/a/b.asp"), native("/site/a/b.asp"));
  EXPECT_EQ(MapVirtual(st, u"../c"), native("/site/c"));
  EXPECT_EQ(MapVirtual(st, u"/"), native("/site"));
  // From /dir, "../../x" climbs one level above the root. The explicit length 4 keeps the embedded
  // null in the view, which would otherwise end at "/a". CON is a device name on Windows, and "c:"
  // names a drive.
  for (std::u16string_view bad : {std::u16string_view(u"../../x"), std::u16string_view(u"/a\0b", 4),
                                  std::u16string_view(u"/CON"), std::u16string_view(u"c:x")}) {
    EXPECT_THROW(MapVirtual(st, bad), Error);
  }
}

}  // namespace
}  // namespace vexlo::server
