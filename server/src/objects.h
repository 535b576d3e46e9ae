// The page objects a script sees (Request, Response, Server, Session,
// Application and the scripting context handed to OnStartPage), and the state
// of one page that they share.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"
#include "state.h"
#include "vexlo/pages/pages.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"

namespace vexlo::server {

// The statuses that end a page: Response.End (and Redirect), the time limit,
// and any call after the page is over.
inline constexpr HRESULT kPageEnded = static_cast<HRESULT>(0x80040E01u);
inline constexpr HRESULT kPageTimedOut = static_cast<HRESULT>(0x80040E02u);
inline constexpr HRESULT kPageClosed = static_cast<HRESULT>(0x80040E03u);
// No new session: every one the host may keep is in use by a running page.
inline constexpr HRESULT kNoSession = static_cast<HRESULT>(0x80040E04u);

struct ResponseCookie {
  std::u16string name;
  std::u16string value;
  std::optional<double> expires;  // an Automation date
  std::u16string path = u"/";
  std::u16string domain;
  bool secure = false;
  std::size_t bytes = 0;  // its Set-Cookie line, as last composed
};

// The value of a cookie's Set-Cookie header, name and value URL-encoded in code_page.
std::string SetCookieValue(const ResponseCookie& cookie, unsigned code_page);

struct CreatedObject {
  platform::ComPtr<IDispatch> object;
  bool started = false;  // OnStartPage was called, so OnEndPage is due
};

struct PageState {
  // The request.
  const HttpRequest* request = nullptr;
  std::string path;   // the target's path part, as received
  std::string query;  // after '?', as received
  std::filesystem::path root;
  std::filesystem::path file;
  std::string virtual_path;  // "/dir/page.asp"
  std::optional<pages::ServerVariables> variables;
  // Decoded at first use, in the response's code page at that time.
  std::optional<std::vector<pages::Field>> query_fields, form_fields, cookies;
  const pages::Page* page = nullptr;

  // The response.
  std::u16string output;
  bool buffer = true;
  bool flushed = false;  // headers count as sent: status and headers are fixed
  std::u16string content_type = u"text/html";
  std::u16string charset;
  unsigned code_page = 0;
  int status = 200;
  std::string reason = "OK";
  Headers headers;
  std::size_t header_bytes = 0;  // of the lines in headers
  std::vector<ResponseCookie> cookies_out;
  bool ended = false;
  std::string log_note;  // Response.AppendToLog
  // Sends the output so far (and the headers, the first time).
  std::function<void()> flush;
  // Asks the script engine to stop the script once the current call returns
  // (engines that cannot stop it say no; then every later call fails).
  std::function<void()> interrupt;

  // Time: Server.ScriptTimeout counts from start.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::atomic<long> timeout_seconds{90};
  std::atomic<bool> timed_out{false};
  std::atomic<bool> closed{false};  // the page is over: its objects refuse every call

  // Session and application. The session is made at the page's first use of
  // it, so requests that never use one leave nothing behind.
  std::shared_ptr<Session> session;  // null until found or made
  bool session_is_new = false;
  bool no_session = false;  // a new one was refused: the answer is 503
  Sessions* sessions = nullptr;
  Application* application = nullptr;

  // Server.CreateObject: the objects made, and the context they are given.
  std::vector<CreatedObject> created;
  IDispatch* context = nullptr;  // borrowed; set while the page runs

  // Bytes of the head the page has set: status line, content type, headers,
  // cookies, and room for the lines the host adds.
  std::size_t HeadBytes() const;

  std::chrono::steady_clock::time_point Deadline() const {
    return start + std::chrono::seconds(timeout_seconds.load());
  }
  // The page's session: the cookie's, else a new one (its cookie goes with
  // the headers, unless they have been sent already). Errors: kNoSession
  // when the host has as many sessions as it may keep, all in use.
  Session& SessionData();
  const std::vector<pages::Field>& QueryFields();
  const std::vector<pages::Field>& FormFields();
  const std::vector<pages::Field>& Cookies();
};

// The objects of one page, each holding the state. The context answers for
// the five; globals offers them to the script as global members.
struct PageObjects {
  platform::ComPtr<IDispatch> request, response, server, session, application, context, globals;
};
PageObjects MakePageObjects(const std::shared_ptr<PageState>& state);

// The name of the session cookie.
inline constexpr std::string_view kSessionCookie = "VEXLOSESSION";

}  // namespace vexlo::server
