// Response and its cookies: the output, the status and headers a page sets
// (composed and bounded in page_state.cpp), and the end of the page.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"

namespace vexlo::server {
namespace {

// The text of an argument that goes into a header. Errors: 5 for control characters, 13 as TextArg.
std::u16string HeaderText(const VARIANT& v, std::u16string_view what) {
  std::u16string t = TextArg(v);
  RequireHeaderText(t, what);
  return t;
}

// Ends the page: by (a literal) says what ended it, for the log, and the
// script is asked to stop. Errors: kPageEnded with description, always.
[[noreturn]] void EndPage(PageState& st, std::string_view by, std::u16string_view description) {
  st.ended = true;
  st.endedBy = by;
  if (st.interrupt) st.interrupt();
  ThrowError(kPageEnded, description);
}

// Sends what the page wrote so far; from then on its headers are fixed.
// The page waits while its client has more than a bound still to take, so
// a client that reads nothing holds no more than that. Errors: kPageEnded
// once the client has gone (the page ends, as at Response.End);
// kPageTimedOut when the page's time runs out while it waits.
void Flush(PageState& st, std::u16string_view what) {
  st.flushed = true;
  if (st.flush) st.flush();
  if (!st.drain) return;
  switch (st.drain(st.Deadline())) {
    case Drained::kYes:
      return;
    case Drained::kClientGone:
      EndPage(st, "its client leaving", std::u16string(what) + u": the client has gone; the page has ended.");
    case Drained::kTimedOut:
      st.timedOut = true;
      ThrowError(kPageTimedOut, u"The page ran longer than Server.ScriptTimeout allows.");
  }
}

void RequireHeadersOpen(PageState& st, std::u16string_view what) {
  if (st.flushed) {
    ThrowError(HresultOf(ErrorNumber::kInvalidArgument),
               std::u16string(what) + u": the headers have already been sent (Response.Flush)");
  }
}

// Response.Cookies(name): Item (the value), Expires, Path, Domain, Secure.
class CookieObject final : public PageTable<CookieObject> {
 public:
  CookieObject(StatePtr s, std::u16string name)
      : TableObject(nullptr, u"Response", std::move(s)), name_(std::move(name)) {}

 private:
  using Row = MemberRow<CookieObject>;

  ResponseCookie& Cookie() { return CookieNamed(S(), name_); }
  // Stores the cookie as change makes it. The value is converted before, by
  // the caller: an object's default value is script, which may add cookies
  // and so move this one.
  template <class F>
  void Change(std::u16string_view what, F change) {
    ResponseCookie& c = Cookie();
    ResponseCookie changed = c;
    change(changed);
    StoreCookie(S(), c, std::move(changed), what);
  }

  Variant Value(const Args&) { return Text(Cookie().value); }
  void SetValue(const Args&, const VARIANT& v) {
    RequireHeadersOpen(S(), u"Response.Cookies");
    std::u16string value = HeaderText(v, u"a cookie's value");
    Change(u"a cookie's value", [&](ResponseCookie& c) { c.value = std::move(value); });
  }
  Variant Expires(const Args&) {
    const ResponseCookie& c = Cookie();
    if (!c.expires) return {};
    Variant date;
    date.Raw().vt = VT_DATE;
    date.Raw().date = *c.expires;
    return date;
  }
  void SetExpires(const Args&, const VARIANT& v) {
    RequireHeadersOpen(S(), u"Response.Cookies");
    double date = DateArg(v);
    Change(u"a cookie's expiry", [&](ResponseCookie& c) { c.expires = date; });
  }
  Variant Path(const Args&) { return Text(Cookie().path); }
  void SetPath(const Args&, const VARIANT& v) { SetAttribute(v, &ResponseCookie::path, u"a cookie's path"); }
  Variant Domain(const Args&) { return Text(Cookie().domain); }
  void SetDomain(const Args&, const VARIANT& v) { SetAttribute(v, &ResponseCookie::domain, u"a cookie's domain"); }
  Variant Secure(const Args&) { return Variant::Bool(Cookie().secure); }
  void SetSecure(const Args&, const VARIANT& v) {
    RequireHeadersOpen(S(), u"Response.Cookies");
    bool secure = BoolArg(v);
    Change(u"a cookie's secure flag", [&](ResponseCookie& c) { c.secure = secure; });
  }
  Variant HasKeys(const Args&) { return Variant::Bool(false); }

  void SetAttribute(const VARIANT& v, std::u16string ResponseCookie::*attribute, std::u16string_view what) {
    RequireHeadersOpen(S(), u"Response.Cookies");
    std::u16string text = TextArg(v);
    RequireCookieAttribute(text, what);
    Change(what, [&](ResponseCookie& c) { c.*attribute = std::move(text); });
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kNoArgs, &CookieObject::Value, &CookieObject::SetValue},
      {u"Expires", 1, kNoArgs, &CookieObject::Expires, &CookieObject::SetExpires},
      {u"Path", 2, kNoArgs, &CookieObject::Path, &CookieObject::SetPath},
      {u"Domain", 3, kNoArgs, &CookieObject::Domain, &CookieObject::SetDomain},
      {u"Secure", 4, kNoArgs, &CookieObject::Secure, &CookieObject::SetSecure},
      {u"HasKeys", 5, kNoArgs, &CookieObject::HasKeys, nullptr},
  };

 private:
  std::u16string name_;
};

class Response final : public PageTable<Response> {
 public:
  explicit Response(StatePtr s) : TableObject(&pageobjects::kIID_IResponse, u"Response", std::move(s)) {}

 private:
  using Row = MemberRow<Response>;

  Variant Write(const Args& a) {
    S().Write(TextArg(a[0]), u"Response.Write");
    if (!S().buffer) Flush(S(), u"Response.Write");
    return {};
  }
  Variant WriteBlock(const Args& a) {
    PageState& st = S();
    long n = LongArg(a[0]);
    if (n < 0 || static_cast<std::size_t>(n) >= st.page->blocks.size()) Raise(ErrorNumber::kSubscript);
    st.Write(st.page->blocks[static_cast<std::size_t>(n)], u"Response.WriteBlock");
    if (!st.buffer) Flush(st, u"Response.WriteBlock");
    return {};
  }
  Variant End(const Args&) { EndPage(S(), "Response.End", u"Response.End: the page has ended."); }
  Variant Redirect(const Args& a) {
    PageState& st = S();
    RequireHeadersOpen(st, u"Response.Redirect");
    std::u16string url = HeaderText(a[0], u"Response.Redirect");
    AddHeaderLine(st, "Location", ToUtf8(url), u"Response.Redirect");
    st.status = 302;
    st.reason = "Found";
    std::u16string href = pages::HtmlEncode(url);
    st.output =
        u"<html><body><p>This page has moved to <a href=\"" + href + u"\">" + href + u"</a>.</p></body></html>\r\n";
    EndPage(st, "Response.Redirect", u"Response.Redirect: the page has ended.");
  }
  Variant Clear(const Args&) {
    if (!S().buffer) BadArguments(u"Response.Clear needs Response.Buffer = True");
    S().TakeOutput();
    return {};
  }
  Variant FlushNow(const Args&) {
    Flush(S(), u"Response.Flush");
    return {};
  }
  Variant Buffer(const Args&) { return Variant::Bool(S().buffer); }
  void SetBuffer(const Args&, const VARIANT& v) {
    PageState& st = S();
    RequireHeadersOpen(st, u"Response.Buffer");
    st.buffer = BoolArg(v);
    if (!st.buffer && !st.output.empty()) Flush(st, u"Response.Buffer");
  }
  Variant ContentType(const Args&) { return Text(S().contentType); }
  void SetContentType(const Args&, const VARIANT& v) {
    SetHeadText(&PageState::contentType, v, u"Response.ContentType");
  }
  // Read, or with an argument the method form Response.Charset("utf-8").
  Variant Charset(const Args& a) {
    if (a.size() == 0) return Text(S().charset);
    SetCharset(a, a[0]);
    return {};
  }
  void SetCharset(const Args&, const VARIANT& v) { SetHeadText(&PageState::charset, v, u"Response.Charset"); }
  // Replaces a text of the head (the content type, the charset) while the
  // headers are open and the head has room for it.
  void SetHeadText(std::u16string PageState::*field, const VARIANT& v, std::u16string_view what) {
    PageState& st = S();
    RequireHeadersOpen(st, what);
    std::u16string text = HeaderText(v, what);
    ReserveHead(st, ToUtf8(text).size(), ToUtf8(st.*field).size(), what);
    st.*field = std::move(text);
  }
  Variant CodePage(const Args&) { return Long(static_cast<long>(S().codePage)); }
  void SetCodePage(const Args&, const VARIANT& v) {
    long cp = LongArg(v);
    if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
      BadArguments(u"Response.CodePage: a code page this host does not have");
    }
    S().codePage = static_cast<unsigned>(cp);
  }
  Variant Status(const Args&) { return Text(FromUtf8(std::to_string(S().status) + " " + S().reason)); }
  void SetStatus(const Args&, const VARIANT& v) {
    PageState& st = S();
    RequireHeadersOpen(st, u"Response.Status");
    Result<pages::Status> status = pages::ParseStatus(ToUtf8(HeaderText(v, u"Response.Status")));
    if (!status.ok()) BadArguments(u"Response.Status: a status from 200 to 599, such as \"404 Not Found\"");
    ReserveHead(st, status->reason.size(), st.reason.size(), u"Response.Status");
    st.status = status->code;
    st.reason = std::move(status->reason);
  }
  Variant AddHeader(const Args& a) {
    PageState& st = S();
    RequireHeadersOpen(st, u"Response.AddHeader");
    std::u16string name = HeaderText(a[0], u"Response.AddHeader");
    std::u16string value = HeaderText(a[1], u"Response.AddHeader");
    RequireHeaderName(name);
    AddHeaderLine(st, ToUtf8(name), ToUtf8(value), u"Response.AddHeader");
    return {};
  }
  Variant AppendToLog(const Args& a) {
    PageState& st = S();
    if (!st.logNote.empty()) st.logNote += ' ';
    st.logNote += ToUtf8(HeaderText(a[0], u"Response.AppendToLog"));
    return {};
  }
  Variant IsClientConnected(const Args&) { return Variant::Bool(!S().clientConnected || S().clientConnected()); }
  // Response.Cookies(name) gives the cookie; Response.Cookies(name) = value sets its value.
  Variant Cookies(const Args& a) {
    std::u16string name = CookieName(a);
    CookieNamed(S(), name);
    return NewObject<CookieObject>(state_, name);
  }
  void SetCookies(const Args& a, const VARIANT& v) {
    std::u16string name = CookieName(a);
    RequireHeadersOpen(S(), u"Response.Cookies");
    PutCookie(S(), name, HeaderText(v, u"a cookie's value"));
  }
  static std::u16string CookieName(const Args& a) {
    std::u16string name = TextArg(a[0]);
    RequireCookieName(name);
    return name;
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Write", 1, kOneArg, &Response::Write, nullptr},
      {u"WriteBlock", 2, kOneArg, &Response::WriteBlock, nullptr},
      {u"End", 3, kNoArgs, &Response::End, nullptr},
      {u"Redirect", 4, kOneArg, &Response::Redirect, nullptr},
      {u"Clear", 5, kNoArgs, &Response::Clear, nullptr},
      {u"Flush", 6, kNoArgs, &Response::FlushNow, nullptr},
      {u"Buffer", 7, kNoArgs, &Response::Buffer, &Response::SetBuffer},
      {u"ContentType", 8, kNoArgs, &Response::ContentType, &Response::SetContentType},
      {u"Charset", 9, kOptionalArg, &Response::Charset, &Response::SetCharset},
      {u"CodePage", 10, kNoArgs, &Response::CodePage, &Response::SetCodePage},
      {u"Status", 11, kNoArgs, &Response::Status, &Response::SetStatus},
      {u"AddHeader", 12, kTwoArgs, &Response::AddHeader, nullptr},
      {u"Cookies", 13, kOneArg, &Response::Cookies, &Response::SetCookies},
      {u"AppendToLog", 14, kOneArg, &Response::AppendToLog, nullptr},
      {u"IsClientConnected", 15, kNoArgs, &Response::IsClientConnected, nullptr},
  };
};

}  // namespace

platform::ComPtr<IDispatch> MakeResponse(const StatePtr& state) { return Make<Response>(state); }

}  // namespace vexlo::server
