// The state of one page that its objects share: the request as the page
// reads it, the answer it composes (status, headers, cookies, within the
// bounds of a head), its session and the application. Builds everywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/server/http/messages.h"
#include "vexlo/server/http/router.h"
#include "vexlo/server/page/sessions.h"

namespace vexlo::server {

// The statuses that end a page: Response.End (and Redirect), the time limit,
// and any call after the page is over.
inline constexpr HRESULT kPageEnded = static_cast<HRESULT>(0x80040E01u);
inline constexpr HRESULT kPageTimedOut = static_cast<HRESULT>(0x80040E02u);
inline constexpr HRESULT kPageClosed = static_cast<HRESULT>(0x80040E03u);
// No new session: every one the host may keep is in use by a running page.
inline constexpr HRESULT kNoSession = static_cast<HRESULT>(0x80040E04u);
// Session on a page whose directive says EnableSessionState=False.
inline constexpr HRESULT kNoSessionState = static_cast<HRESULT>(0x80040E05u);
// A buffered page's output would pass the host's bound (--max-buffer).
inline constexpr HRESULT kBufferFull = static_cast<HRESULT>(0x80040E06u);

// Server.ScriptTimeout until a page sets it, in seconds.
inline constexpr long kDefaultScriptTimeout = 90;

// The name of the session cookie, as the HTTP side writes it and as a page's
// cookies are compared with it.
inline constexpr std::string_view kSessionCookie = "VEXLOSESSION";
inline constexpr std::u16string_view kSessionCookieText = u"VEXLOSESSION";

struct ResponseCookie {
  std::u16string name;
  std::u16string value;
  std::optional<double> expires;  // an Automation date
  std::u16string path = u"/";
  std::u16string domain;
  bool secure = false;
  std::size_t bytes = 0;  // its Set-Cookie line, as last composed
};

// The value of a cookie's Set-Cookie header, name and value URL-encoded in codePage.
std::string SetCookieValue(const ResponseCookie& cookie, unsigned codePage);
// An Automation date as the date of a Set-Cookie header ("Thu, 01 Jan 2026
// 00:00:00 GMT"), to the nearest second; empty outside the years 100 to 9999.
std::string CookieDate(double date);

struct CreatedObject {
  platform::ComPtr<IDispatch> object;
  bool started = false;  // OnStartPage was called, so OnEndPage is due
};

class PageScript;  // script_engine.h

// How a page's script is asked to stop once the current call returns, by
// the page's own objects (Response.End, the client gone) and by the
// watchdog alike: through the one script the page runs. Set by the page's
// thread, under its PageWatch's mutex, which the watchdog holds to use it;
// empty while no script runs.
class ScriptStop {
 public:
  explicit operator bool() const noexcept { return script_ != nullptr; }
  // Asks the script to stop. Errors: the engine's status when it cannot
  // (then every later call into a page object fails); S_OK when no script
  // runs.
  HRESULT operator()() const;
  PageScript* Script() const noexcept { return script_; }
  void Set(PageScript* script) noexcept { script_ = script; }

 private:
  PageScript* script_ = nullptr;
};

struct PageState {
  // The request.
  const HttpRequest* request = nullptr;
  // Where the HTTP side routed it (its path, query, file and virtual path),
  // held by the job beside the request.
  const PageRoute* route = nullptr;
  std::filesystem::path root;  // the site's
  std::optional<pages::ServerVariables> variables;
  // Decoded at first use, in the response's code page at that time; the
  // server variables as the page reads them, in UTF-16.
  std::optional<pages::FieldSet> queryFields, formFields, cookies, variableFields;
  std::optional<std::string> cookieHeader;  // see CookieHeader
  const pages::Page* page = nullptr;

  // The response. The output is added with Write, so a buffered page stays
  // within maxBuffer bytes.
  std::u16string output;
  std::size_t outputBytes = 0;  // of output, in the response's code page when each piece was written
  std::size_t maxBuffer = 4 * 1024 * 1024;
  bool buffer = true;
  bool flushed = false;  // headers count as sent: status and headers are fixed
  std::u16string contentType = u"text/html";
  std::u16string charset;
  unsigned codePage = 0;
  int status = 200;
  std::string reason = "OK";
  Headers headers;
  std::size_t headerBytes = 0;  // of the lines in headers
  std::vector<ResponseCookie> cookiesOut;
  bool ended = false;
  std::string_view endedBy;  // "Response.End" or "Response.Redirect", once ended
  std::string logNote;       // Response.AppendToLog
  // Sends the output so far (and the headers, the first time).
  std::function<void()> flush;
  // After a flush: waits while the client has more than its connection's
  // bound still to take (unset: never). And whether the client is still there.
  std::function<Drained(std::chrono::steady_clock::time_point until)> drain;
  std::function<bool()> clientConnected;
  // The script while it runs, to ask it to stop (see ScriptStop).
  ScriptStop interrupt;

  // Time: Server.ScriptTimeout counts from start.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<long> timeoutSeconds{kDefaultScriptTimeout};
  std::atomic<bool> timedOut{false};
  std::atomic<bool> closed{false};  // the page is over: its objects refuse every call

  // Session and application. The session is made at the page's first use of
  // it, so requests that never use one leave nothing behind.
  std::shared_ptr<Session> session;  // null until found or made
  bool sessionIsNew = false;
  bool noSession = false;  // a new one was refused: the answer is 503
  Sessions* sessions = nullptr;
  Application* application = nullptr;
  // Takes the turn of a session the page makes, so that no other page of it
  // runs before this one ends (PageWatch::takeTurn); may be empty.
  std::function<bool(const std::shared_ptr<Session>&)> takeTurn;

  // Server.CreateObject: the objects made, and the context they are given.
  std::vector<CreatedObject> created;
  IDispatch* context = nullptr;  // borrowed; set while the page runs

  // Bytes of the head the page has set: status line, content type, headers,
  // cookies, and room for the lines the host adds.
  std::size_t HeadBytes() const;

  // The page's virtual path ("/dir/page.asp"), from its route; empty
  // before it has one.
  const std::string& VirtualPath() const;

  std::chrono::steady_clock::time_point Deadline() const { return start + std::chrono::seconds(timeoutSeconds.load()); }

  // The session of the request's session cookie, when it names a live one;
  // gives its code page (0: none set). Errors: none.
  unsigned FindSession();
  // The page's session: the cookie's, else a new one (its cookie goes with
  // the headers, unless they have been sent already). Errors: kNoSession
  // when the host has as many sessions as it may keep, all in use;
  // kNoSessionState on a page whose directive turns session state off.
  Session& SessionData();
  // The Set-Cookie value of a session made by this page, or empty.
  std::string NewSessionCookie() const;
  // Once the page is over: an abandoned session is forgotten with its values;
  // another one's time starts again.
  void EndSession();

  // The request's Cookie lines as one, joined with "; " as a proxy joins
  // them (RFC 9113 section 8.2.3), read once for the session and the page's
  // cookies alike; empty without one. Errors: none.
  std::string_view CookieHeader();
  const pages::FieldSet& QueryFields();
  const pages::FieldSet& FormFields();
  // The request's cookies, without the session cookie (the host's, not the page's).
  const pages::FieldSet& Cookies();
  // The server variables, each a field of one value.
  const pages::FieldSet& Variables();
  // The value of a server variable, empty text for an unknown name.
  std::u16string_view Variable(std::u16string_view name);

  // Adds text to the output. Errors: kBufferFull, naming the bound and what
  // (the member the page called), when the page buffers and the output
  // would pass maxBuffer bytes; nothing is added then.
  void Write(std::u16string_view text, std::u16string_view what);
  // The output so far, taken: the bound counts from nothing again.
  std::u16string TakeOutput();
};

// ---------------------------------------------------------------- composing the head
// Each Errors: 5 with a description naming what (the member the page called).

// Text that goes into a header: no line breaks or other control characters.
void RequireHeaderText(std::u16string_view text, std::u16string_view what);
// A name for Response.AddHeader: a token, and not a header that frames the answer.
void RequireHeaderName(std::u16string_view name);
// A name for Response.Cookies: not empty, no blanks, controls, ';', '=' or ','.
void RequireCookieName(std::u16string_view name);
// A cookie's Path or Domain: no text that would add attributes of its own.
void RequireCookieAttribute(std::u16string_view text, std::u16string_view what);

// Checks that a header line of line bytes, in place of one of replacing
// bytes, stays within one line's bound and the head's.
void ReserveHead(const PageState& st, std::size_t line, std::size_t replacing, std::u16string_view what);
// Adds a header line, once it fits (ReserveHead).
void AddHeaderLine(PageState& st, std::string name, std::string value, std::u16string_view what);
// Sets cookie to changed, once its Set-Cookie line fits (ReserveHead).
void StoreCookie(PageState& st, ResponseCookie& cookie, ResponseCookie changed, std::u16string_view what);
// The answer's cookie of that name (ASCII case ignored), added empty when new.
ResponseCookie& CookieNamed(PageState& st, std::u16string_view name);
// Response.Cookies(name) = value. A value refused leaves no cookie behind:
// an empty one would clear the client's.
void PutCookie(PageState& st, std::u16string_view name, std::u16string value);

// Server.MapPath: the path of a virtual path (relative to the page's own
// folder unless it starts with '/') under the root, in the system's form.
std::u16string MapVirtual(const PageState& st, std::u16string_view spec);

}  // namespace vexlo::server
