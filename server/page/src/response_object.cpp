// Response and its cookies: the output, the status and headers a page sets
// (composed and bounded in page_state.cpp), and the end of the page.
#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"

namespace vexlo::server {
namespace {

using namespace ids;

// The text of an argument that goes into a header. Errors: 5 for control characters, 13 as TextArg.
std::u16string HeaderText(const VARIANT& v, std::u16string_view what) {
  std::u16string t = TextArg(v);
  RequireHeaderText(t, what);
  return t;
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
      st.ended = true;
      st.endedBy = "its client leaving";
      if (st.interrupt) st.interrupt();
      ThrowError(kPageEnded, std::u16string(what) + u": the client has gone; the page has ended.");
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
class CookieObject final : public PageObject {
 public:
  CookieObject(StatePtr s, std::u16string name)
      : PageObject(kMembers, nullptr, u"Response", std::move(s)), name_(std::move(name)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    if (a.IsPut()) RequireHeadersOpen(st, u"Response.Cookies");
    ResponseCookie& c = CookieNamed(st, name_);
    switch (id) {
      case kItem: {
        if (!a.IsPut()) return Text(c.value);
        ResponseCookie changed = c;
        changed.value = HeaderText(*a.put, u"a cookie's value");
        StoreCookie(st, c, std::move(changed), u"a cookie's value");
        return {};
      }
      case kExpires: {
        if (!a.IsPut()) return c.expires ? Date(*c.expires) : Variant();
        ResponseCookie changed = c;
        changed.expires = DateArg(*a.put);
        StoreCookie(st, c, std::move(changed), u"a cookie's expiry");
        return {};
      }
      case kPath:
      case kDomain: {
        bool path = id == kPath;
        if (!a.IsPut()) return Text(path ? c.path : c.domain);
        std::u16string_view what = path ? u"a cookie's path" : u"a cookie's domain";
        ResponseCookie changed = c;
        std::u16string& attribute = path ? changed.path : changed.domain;
        attribute = TextArg(*a.put);
        RequireCookieAttribute(attribute, what);
        StoreCookie(st, c, std::move(changed), what);
        return {};
      }
      case kSecure: {
        if (!a.IsPut()) return Variant::Bool(c.secure);
        ResponseCookie changed = c;
        changed.secure = BoolArg(*a.put);
        StoreCookie(st, c, std::move(changed), u"a cookie's secure flag");
        return {};
      }
      case kHasKeys:
        return Variant::Bool(false);
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static Variant Date(double d) {
    Variant v;
    v.Raw().vt = VT_DATE;
    v.Raw().date = d;
    return v;
  }
  static constexpr Member kMembers[] = {{u"Item", kItem},     {u"Expires", kExpires}, {u"Path", kPath},
                                        {u"Domain", kDomain}, {u"Secure", kSecure},   {u"HasKeys", kHasKeys}};
  std::u16string name_;
};

class Response final : public PageObject {
 public:
  explicit Response(StatePtr s) : PageObject(kMembers, &pageobjects::kIID_IResponse, u"Response", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kWrite: {
        if (a.size() != 1) BadArguments(u"Response.Write(text)");
        st.Write(TextArg(a[0]), u"Response.Write");
        if (!st.buffer) Flush(st, u"Response.Write");
        return {};
      }
      case kWriteBlock: {
        if (a.size() != 1) BadArguments(u"Response.WriteBlock(n)");
        long n = LongArg(a[0]);
        if (n < 0 || static_cast<std::size_t>(n) >= st.page->blocks.size()) Raise(ErrorNumber::kSubscript);
        st.Write(st.page->blocks[static_cast<std::size_t>(n)], u"Response.WriteBlock");
        if (!st.buffer) Flush(st, u"Response.WriteBlock");
        return {};
      }
      case kEnd:
        NoArgs(a, u"Response.End");
        st.ended = true;
        st.endedBy = "Response.End";
        if (st.interrupt) st.interrupt();
        ThrowError(kPageEnded, u"Response.End: the page has ended.");
      case kRedirect: {
        if (a.size() != 1) BadArguments(u"Response.Redirect(url)");
        RequireHeadersOpen(st, u"Response.Redirect");
        std::u16string url = HeaderText(a[0], u"Response.Redirect");
        AddHeaderLine(st, "Location", ToUtf8(url), u"Response.Redirect");
        st.status = 302;
        st.reason = "Found";
        std::u16string href = pages::HtmlEncode(url);
        st.output =
            u"<html><body><p>This page has moved to <a href=\"" + href + u"\">" + href + u"</a>.</p></body></html>\r\n";
        st.ended = true;
        st.endedBy = "Response.Redirect";
        if (st.interrupt) st.interrupt();
        ThrowError(kPageEnded, u"Response.Redirect: the page has ended.");
      }
      case kClear:
        NoArgs(a, u"Response.Clear");
        if (!st.buffer) BadArguments(u"Response.Clear needs Response.Buffer = True");
        st.TakeOutput();
        return {};
      case kFlush:
        NoArgs(a, u"Response.Flush");
        Flush(st, u"Response.Flush");
        return {};
      case kBuffer:
        if (!a.IsPut()) return Variant::Bool(st.buffer);
        RequireHeadersOpen(st, u"Response.Buffer");
        st.buffer = BoolArg(*a.put);
        if (!st.buffer && !st.output.empty()) Flush(st, u"Response.Buffer");
        return {};
      case kContentType:
        if (!a.IsPut()) return Text(st.contentType);
        RequireHeadersOpen(st, u"Response.ContentType");
        {
          std::u16string type = HeaderText(*a.put, u"Response.ContentType");
          ReserveHead(st, ToUtf8(type).size(), ToUtf8(st.contentType).size(), u"Response.ContentType");
          st.contentType = std::move(type);
        }
        return {};
      case kCharset:
        if (!a.IsPut()) {
          if (a.size() == 1) {
            // The method form: Response.Charset("utf-8").
            RequireHeadersOpen(st, u"Response.Charset");
            SetCharset(st, HeaderText(a[0], u"Response.Charset"));
            return {};
          }
          return Text(st.charset);
        }
        RequireHeadersOpen(st, u"Response.Charset");
        SetCharset(st, HeaderText(*a.put, u"Response.Charset"));
        return {};
      case kCodePage:
        if (!a.IsPut()) return Long(static_cast<long>(st.codePage));
        {
          long cp = LongArg(*a.put);
          if (cp <= 0 || !pages::IsSupportedCodePage(static_cast<unsigned>(cp))) {
            BadArguments(u"Response.CodePage: a code page this host does not have");
          }
          st.codePage = static_cast<unsigned>(cp);
        }
        return {};
      case kStatus:
        if (!a.IsPut()) return Text(FromUtf8(std::to_string(st.status) + " " + st.reason));
        RequireHeadersOpen(st, u"Response.Status");
        SetStatus(st, HeaderText(*a.put, u"Response.Status"));
        return {};
      case kAddHeader: {
        if (a.size() != 2) BadArguments(u"Response.AddHeader(name, value)");
        RequireHeadersOpen(st, u"Response.AddHeader");
        std::u16string name = HeaderText(a[0], u"Response.AddHeader");
        std::u16string value = HeaderText(a[1], u"Response.AddHeader");
        RequireHeaderName(name);
        AddHeaderLine(st, ToUtf8(name), ToUtf8(value), u"Response.AddHeader");
        return {};
      }
      case kAppendToLog:
        if (a.size() != 1) BadArguments(u"Response.AppendToLog(text)");
        if (!st.logNote.empty()) st.logNote += ' ';
        st.logNote += ToUtf8(HeaderText(a[0], u"Response.AppendToLog"));
        return {};
      case kIsClientConnected:
        return Variant::Bool(!st.clientConnected || st.clientConnected());
      case kCookies: {
        if (a.size() < 1) BadArguments(u"Response.Cookies(name)");
        std::u16string name = TextArg(a[0]);
        RequireCookieName(name);
        if (a.IsPut()) {
          RequireHeadersOpen(st, u"Response.Cookies");
          PutCookie(st, name, HeaderText(*a.put, u"a cookie's value"));
          return {};
        }
        CookieNamed(st, name);
        return NewObject<CookieObject>(state_, name);
      }
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static void SetStatus(PageState& st, const std::u16string& text) {
    Result<pages::Status> status = pages::ParseStatus(ToUtf8(text));
    if (!status.ok()) BadArguments(u"Response.Status: a status from 200 to 599, such as \"404 Not Found\"");
    ReserveHead(st, status->reason.size(), st.reason.size(), u"Response.Status");
    st.status = status->code;
    st.reason = std::move(status->reason);
  }
  static void SetCharset(PageState& st, std::u16string charset) {
    ReserveHead(st, ToUtf8(charset).size(), ToUtf8(st.charset).size(), u"Response.Charset");
    st.charset = std::move(charset);
  }
  static constexpr Member kMembers[] = {{u"Write", kWrite},
                                        {u"WriteBlock", kWriteBlock},
                                        {u"End", kEnd},
                                        {u"Redirect", kRedirect},
                                        {u"Clear", kClear},
                                        {u"Flush", kFlush},
                                        {u"Buffer", kBuffer},
                                        {u"ContentType", kContentType},
                                        {u"Charset", kCharset},
                                        {u"CodePage", kCodePage},
                                        {u"Status", kStatus},
                                        {u"AddHeader", kAddHeader},
                                        {u"Cookies", kCookies},
                                        {u"AppendToLog", kAppendToLog},
                                        {u"IsClientConnected", kIsClientConnected}};
};

}  // namespace

platform::ComPtr<IDispatch> MakeResponse(const StatePtr& state) { return Make<Response>(state); }

}  // namespace vexlo::server
