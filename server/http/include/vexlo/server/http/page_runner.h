// What runs pages for the HTTP side: a request in, its answer given later
// into the request's AnswerSink, from any thread.
#pragma once

#include <memory>
#include <string>

#include "vexlo/server/http/answer.h"
#include "vexlo/server/http/messages.h"
#include "vexlo/server/http/router.h"

namespace vexlo::server {

class PageRunner {
 public:
  enum class Queued {
    kYes,
    kFull,      // the queue holds its limit of requests or bytes
    kNoWorker,  // every worker was given up and none may be replaced
  };

  virtual ~PageRunner() = default;

  // Takes a page request and its route; its handler gives the answer into
  // answer, whole or streamed. Nothing comes when it is not queued. Errors:
  // none (the result).
  virtual Queued Submit(HttpRequest request, PageRoute route, std::shared_ptr<AnswerSink> answer) = 0;
};

}  // namespace vexlo::server
