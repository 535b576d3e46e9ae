/*
 * Keeps the state that one page run and its objects share: the session, the request's fields, the
 * output text and the parts of the answer's head. Fields are decoded at first use and kept for
 * later calls. Output gathers as text beside a running byte count, and additions to the head are
 * measured against the size limits before they are stored, so a refused one leaves the state as it
 * was. FindSession has to run before the script, because SessionData creates a session when none
 * is set; EndSession follows the script and precedes a head that was not streamed.
 */
#include "vexlo/server/page/page_state.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "vexlo/platform/utc.h"
#include "vexlo/server/page/object_errors.h"
#include "vexlo/server/page/script_engine.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

// With no script set there is nothing to interrupt, and the call succeeds. PageRun sets the script
// only while it runs, under the watch's mutex.
HRESULT ScriptStop::operator()() const { return script_ != nullptr ? script_->Interrupt() : S_OK; }

// ---------------------------------------------------------------- the session

unsigned PageState::FindSession() {
  // A token is ASCII: its bytes are compared as they came.
  std::string token = pages::CookieBytes(CookieHeader(), kSessionCookie);
  // 0 means the session has no say in the code page, and the run falls back to the page's own. No
  // session is created here, so a page that never uses Session costs none.
  if (token.empty()) return 0;
  session = sessions->Find(token);
  if (!session) return 0;
  // Other requests can hold the same session, so its fields are read under its mutex.
  std::lock_guard lock(session->mutex);
  return session->codePage;
}

Session& PageState::SessionData() {
  // Such a page does not wait for the session's turn, so it may not use it.
  if (page != nullptr && !page->sessionState) {
    ThrowError(kNoSessionState, u"Session: the page's directive says EnableSessionState=False.");
  }
  if (!session) {
    session = sessions->Create();
    if (!session) {
      // Set before the throw because a script may trap the error: Compose looks at this flag, not
      // at the fault, to answer 503 when nothing was streamed yet.
      noSession = true;
      ThrowError(kNoSession, u"Session: the host keeps as many sessions as it may (--max-sessions), all in use.");
    }
    // From here on the head carries the session's cookie, see NewSessionCookie.
    sessionIsNew = true;
    // Nobody else knows it yet: the turn is free.
    if (takeTurn) static_cast<void>(takeTurn(session));
  }
  return *session;
}

std::string PageState::NewSessionCookie() const {
  if (!sessionIsNew) return {};
  return std::string(kSessionCookie) + "=" + session->token + "; path=/; HttpOnly";
}

void PageState::EndSession() {
  if (!session) return;
  {
    std::lock_guard lock(session->mutex);
    if (!session->abandoned) {
      // Its time runs from the end of the last page that used it.
      session->lastUse = std::chrono::steady_clock::now();
      return;
    }
  }
  // Abandon takes effect when the page is over: the values go with it.
  session->values.Clear();
  sessions->Remove(*session);
  // The head built after this must not hand out the token of a session just removed, as when one
  // page both creates and abandons it.
  sessionIsNew = false;
}

// ---------------------------------------------------------------- the request

const std::string& PageState::VirtualPath() const {
  // Static, so that the reference returned stays valid when there is no route.
  static const std::string kNone;
  return route != nullptr ? route->where.virtualPath : kNone;
}

const pages::FieldSet& PageState::QueryFields() {
  // Decoded once, in the code page in force at this first call; a later change of codePage does
  // not decode it again.
  if (!queryFields) queryFields = pages::DecodeUrlEncodedFields(route->query, codePage);
  return *queryFields;
}

const pages::FieldSet& PageState::FormFields() {
  if (!formFields) {
    const std::string* type = request->Header("Content-Type");
    std::string_view t = type != nullptr ? std::string_view(*type) : std::string_view();
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    // Only the start of the type is compared, so one followed by "; charset=..." still counts as a
    // form. A body of another type, or of none, gives an empty set and no error.
    formFields = StartsWithIgnoringAsciiCase(t, kForm) ? pages::DecodeUrlEncodedFields(request->body, codePage)
                                                       : pages::FieldSet();
  }
  return *formFields;
}

std::string_view PageState::CookieHeader() {
  if (!cookieHeader) {
    cookieHeader.emplace();
    for (const auto& [name, value] : request->headers) {
      if (!EqualsIgnoringAsciiCase(name, "cookie")) continue;
      // Several Cookie headers become one list: "a=1" and "b=2" are read as "a=1; b=2".
      if (!cookieHeader->empty()) *cookieHeader += "; ";
      *cookieHeader += value;
    }
  }
  return *cookieHeader;
}

const pages::FieldSet& PageState::Cookies() {
  if (!cookies) {
    cookies.emplace();
    for (pages::Field& f : pages::ParseCookieFields(CookieHeader(), codePage).Take()) {
      // The session's token is kept from the script: it is left out of the cookies the page can
      // read.
      if (EqualsIgnoringAsciiCase(f.name, kSessionCookieText)) continue;
      for (std::u16string& v : f.values) cookies->Add(f.name, std::move(v));
    }
  }
  return *cookies;
}

const pages::FieldSet& PageState::Variables() {
  if (!variableFields) {
    variableFields.emplace();
    // Converted once, where the HTTP side's bytes meet the page's text.
    for (const auto& [name, value] : variables->All()) variableFields->Add(FromUtf8(name), FromUtf8(value));
  }
  return *variableFields;
}

std::u16string_view PageState::Variable(std::u16string_view name) {
  const pages::Field* f = Variables().Find(name);
  return f != nullptr ? std::u16string_view(f->values.front()) : std::u16string_view();
}

// ---------------------------------------------------------------- the output

void PageState::Write(std::u16string_view text, std::u16string_view what) {
  std::size_t bytes = pages::EncodedSize(text, codePage);
  // Testing bytes alone first keeps the subtraction from wrapping below zero. With maxBuffer 100
  // and 70 bytes held, 30 more pass (70 > 70 is false) and 31 are refused (70 > 69). An unbuffered
  // page has no limit here.
  if (buffer && (bytes > maxBuffer || outputBytes > maxBuffer - bytes)) {
    ThrowError(kBufferFull,
               std::u16string(what) + u": the page's buffered output would pass " +
                   FromUtf8(std::to_string(maxBuffer)) +
                   u" bytes (--max-buffer); send it in parts with Response.Flush or Response.Buffer = False");
  }
  output += text;
  outputBytes += bytes;
}

std::u16string PageState::TakeOutput() {
  // The count goes back to zero together with the text, or the next Write would be measured
  // against output already sent.
  outputBytes = 0;
  return std::exchange(output, {});
}

// ---------------------------------------------------------------- the head

std::size_t PageState::HeadBytes() const {
  std::size_t n =
      pages::kHostHeadBytes + reason.size() + ToUtf8(contentType).size() + ToUtf8(charset).size() + headerBytes;
  for (const ResponseCookie& c : cookiesOut) n += c.bytes;
  return n;
}

std::string CookieDate(double date) {
  using namespace std::chrono;
  // Refuses infinities and NaN, and keeps the number small enough for the casts and the calendar
  // arithmetic below.
  if (!std::isfinite(date) || std::fabs(date) > 3e6) return {};
  // Days from 1899-12-30; a negative date counts its time of day from the start of its day.
  double whole = std::trunc(date);
  // For -1.25 the whole part is -1 and the fraction 0.25, or 21600 seconds: 06:00 on 1899-12-29.
  auto seconds = static_cast<long long>(std::llround(std::fabs(date - whole) * 86400.0));
  auto day = static_cast<long long>(whole);
  // Rounding can fill the day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight.
  if (seconds >= 86400) {
    ++day;
    seconds -= 86400;
  }
  sys_days civil = sys_days(year(1899) / December / 30) + days(day);
  year_month_day ymd(civil);
  int y = static_cast<int>(ymd.year());
  if (y < 100 || y > 9999) return {};
  return platform::HttpDate(sys_seconds(civil) + std::chrono::seconds(seconds));
}

std::string SetCookieValue(const ResponseCookie& c, unsigned codePage) {
  std::string v = pages::UrlEncode(c.name, codePage) + "=" + pages::UrlEncode(c.value, codePage);
  if (c.expires) v += "; expires=" + CookieDate(*c.expires);
  if (!c.path.empty()) v += "; path=" + ToUtf8(c.path);
  if (!c.domain.empty()) v += "; domain=" + ToUtf8(c.domain);
  if (c.secure) v += "; secure";
  return v;
}

void RequireHeaderText(std::u16string_view text, std::u16string_view what) {
  for (char16_t c : text) {
    // A line break in a value would end its header line and start another. Tab is below 0x20 and
    // is refused too.
    if (c < 0x20 || c == 0x7F) BadArguments(std::u16string(what) + u": no line breaks or control characters");
  }
}

void RequireHeaderName(std::u16string_view name) {
  if (name.empty()) BadArguments(u"Response.AddHeader: a header needs a name");
  for (char16_t c : name) {
    bool token =
        IsAsciiLetterOrDigit(c) || std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
    if (!token) BadArguments(u"Response.AddHeader: the name is not a header name");
  }
  if (pages::IsFramingHeader(ToUtf8(name))) {
    BadArguments(u"Response.AddHeader: " + std::u16string(name) + u" frames the answer; the host sets it");
  }
}

void RequireCookieName(std::u16string_view name) {
  if (name.empty()) BadArguments(u"Response.Cookies: a cookie needs a name");
  for (char16_t c : name) {
    if (c <= 0x20 || c == 0x7F || c == u';' || c == u'=' || c == u',') {
      BadArguments(u"Response.Cookies: the name is not a cookie name");
    }
  }
}

void RequireCookieAttribute(std::u16string_view text, std::u16string_view what) {
  if (Result<void> checked = pages::CheckCookieAttribute(text); !checked.ok())
    BadArguments(std::u16string(what) + u": " + FromUtf8(checked.error()));
}

// Only checks; the caller adds to the counts afterwards. The replaced line's bytes are already in
// HeadBytes, so they come off first: 1000 held, 60 replaced and 80 new are judged as 1020.
void ReserveHead(const PageState& st, std::size_t line, std::size_t replacing, std::u16string_view what) {
  if (line > pages::kMaxHeaderLine) {
    BadArguments(std::u16string(what) + u": a header line of " + FromUtf8(std::to_string(line)) + u" bytes; at most " +
                 FromUtf8(std::to_string(pages::kMaxHeaderLine)));
  }
  if (st.HeadBytes() - replacing + line > pages::kMaxHeadBytes) {
    BadArguments(std::u16string(what) + u": the answer's headers would pass " +
                 FromUtf8(std::to_string(pages::kMaxHeadBytes)) + u" bytes");
  }
}

void AddHeaderLine(PageState& st, std::string name, std::string value, std::u16string_view what) {
  // The separator ": " and the closing line break take two bytes each, so "X-A" with value "1"
  // counts 8.
  std::size_t line = name.size() + 2 + value.size() + 2;
  ReserveHead(st, line, 0, what);
  st.headers.emplace_back(std::move(name), std::move(value));
  st.headerBytes += line;
}

void StoreCookie(PageState& st, ResponseCookie& c, ResponseCookie changed, std::u16string_view what) {
  std::size_t line = std::string_view("Set-Cookie: \r\n").size() + SetCookieValue(changed, st.codePage).size();
  ReserveHead(st, line, c.bytes, what);
  // Reached only when the new line fits, so a refused change leaves the old cookie and its byte
  // count alone.
  c = std::move(changed);
  c.bytes = line;
}

ResponseCookie& CookieNamed(PageState& st, std::u16string_view name) {
  for (ResponseCookie& c : st.cookiesOut) {
    if (EqualsIgnoringAsciiCase(c.name, name)) return c;
  }
  ResponseCookie added{std::u16string(name)};
  ResponseCookie empty;
  // The cookie is checked while still outside the list; when it is refused, no entry stays behind.
  StoreCookie(st, empty, std::move(added), u"Response.Cookies");
  st.cookiesOut.push_back(std::move(empty));
  return st.cookiesOut.back();
}

void PutCookie(PageState& st, std::u16string_view name, std::u16string value) {
  for (ResponseCookie& c : st.cookiesOut) {
    if (!EqualsIgnoringAsciiCase(c.name, name)) continue;
    // Changing a copy keeps the cookie's other attributes and the spelling of its name, which is
    // matched without regard to case.
    ResponseCookie changed = c;
    changed.value = std::move(value);
    StoreCookie(st, c, std::move(changed), u"a cookie's value");
    return;
  }
  ResponseCookie added{std::u16string(name), std::move(value)};
  ResponseCookie stored;
  StoreCookie(st, stored, std::move(added), u"a cookie's value");
  st.cookiesOut.push_back(std::move(stored));
}

// ---------------------------------------------------------------- paths

std::u16string MapVirtual(const PageState& st, std::u16string_view spec) {
  Result<std::u16string> mapped = pages::MapVirtualPath(st.VirtualPath(), spec);
  if (!mapped.ok()) BadArguments(u"Server.MapPath: " + FromUtf8(mapped.error()));
  constexpr auto kSeparator = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  // Joined as text: a name is never read as a drive or a root of its own.
  std::u16string out = std::filesystem::path(st.root).make_preferred().u16string();
  std::u16string_view rest = *mapped;
  while (!rest.empty()) {
    std::size_t slash = rest.find(u'/');
    std::u16string_view part = rest.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
    // Skips the empty parts that leading, doubled or trailing slashes leave: "/a//b/" adds just a
    // and b to the root, and "/" gives the root itself.
    if (part.empty()) continue;
    // A root that already ends in a separator gets no second one.
    if (out.empty() || out.back() != kSeparator) out.push_back(kSeparator);
    out += part;
  }
  return out;
}

}  // namespace vexlo::server
