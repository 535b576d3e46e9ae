// What runs pages for the HTTP side: a request in, its answer given later
// through the request's Answer, from any thread.
#pragma once

#include <memory>
#include <string>

#include "vexlo/pages/pages.h"
#include "vexlo/server/http/answer.h"
#include "vexlo/server/http/messages.h"

namespace vexlo::server {

// The route the HTTP side found for a page request: it travels with the
// request, so the page is routed once and its path resolved on disk once.
struct PageRoute {
  pages::ResolvedPath where;  // the page's file and its virtual path
  std::string path;           // the target's path part, still percent-encoded
  std::string query;          // after '?', or empty
};

class PageRunner {
 public:
  enum class Queued {
    kYes,
    kFull,      // the queue holds its limit of requests or bytes
    kNoWorker,  // every worker was given up and none may be replaced
  };

  virtual ~PageRunner() = default;

  // Takes a page request and its route; its answer comes through answer,
  // whole or in parts. Nothing comes when it is not queued. Errors: none
  // (the result).
  virtual Queued Submit(HttpRequest request, PageRoute route, std::shared_ptr<Answer> answer) = 0;
};

}  // namespace vexlo::server
