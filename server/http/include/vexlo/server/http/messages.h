// One request as the HTTP side received it, and the answer a worker gives.
#pragma once

#include <string>
#include <string_view>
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

// The head of an answer as a handler gives it: the host adds its own fields
// and the framing.
struct AnswerHead {
  int status = 200;
  std::string reason;  // empty: the usual text of the status
  Headers headers;
};

// A whole answer. A HEAD request is answered with the head alone, the
// body's length in it: the connection decides that, not the handler.
struct HttpAnswer : AnswerHead {
  std::string body;
  std::string logNote;  // appended to the request's log line
};

// How a wait for the client to take what is streamed to it ended.
enum class Drained {
  kYes,         // no more than the connection's bound is queued
  kClientGone,  // the client has gone, or the answer takes nothing more
  kTimedOut,    // the time given passed first
};

}  // namespace vexlo::server
