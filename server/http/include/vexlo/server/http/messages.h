// One request as the HTTP side received it, and the answer a worker gives.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;   // "GET"
  std::string target;   // "/dir/page.asp?a=1"
  std::string version;  // "HTTP/1.1"
  Headers headers;      // as received, in order
  std::string body;
  std::string remoteAddr;
  unsigned remotePort = 0;
  std::string localAddr;
  unsigned localPort = 0;

  // The first header of that name (ASCII case ignored), or null.
  const std::string* Header(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  std::string reason;  // empty: the usual text of the status
  Headers headers;
  std::string body;
  bool headOnly = false;  // HEAD: the length of body, but no body sent
  std::string logNote;    // appended to the request's log line
  bool streamed = false;  // already sent through AnswerParts: nothing more to send
};

// How a wait for the client to take what is streamed to it ended.
enum class Drained {
  kYes,         // no more than the connection's bound is queued
  kClientGone,  // the client has gone, or the answer takes nothing more
  kTimedOut,    // the time given passed first
};

// The parts of an answer sent while its page still runs (Response.Flush,
// Response.Buffer = False): the head (status and headers; its body is
// ignored), pieces of the body, then the end, or the abort of an answer that
// cannot be finished (the connection ends without the answer's end, so
// the client sees it cut). drain waits, after a piece, while the client has
// more than its connection's bound still to take; connected says whether
// the client is still there. Callable from any thread.
struct AnswerParts {
  std::function<void(HttpAnswer head)> head;
  std::function<void(std::string bytes)> piece;
  std::function<void(std::string logNote)> end;
  std::function<void(std::string logNote)> abort;
  std::function<Drained(std::chrono::steady_clock::time_point until)> drain;
  std::function<bool()> connected;
};

}  // namespace vexlo::server
