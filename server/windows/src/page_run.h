// One request on a worker thread: a static file, or a page run by the
// system's script engine with the page objects as its named items.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "vexlo/server/http/arguments.h"
#include "vexlo/server/http/messages.h"
#include "vexlo/server/http/page_runner.h"
#include "vexlo/server/page/page_cache.h"
#include "vexlo/server/page/page_objects.h"
#include "vexlo/server/page/sessions.h"
#include "vexlo/server/page/worker_pool.h"

namespace vexlo::server {

struct Site {
  std::filesystem::path root;
  unsigned ansiCodePage = 936;
  Sessions sessions;
  Application application;
  pages::StaticTypes staticTypes = pages::StaticTypes::Builtin();
  bool detailedErrors = false;              // script errors in full to every client
  std::size_t maxBuffer = 4 * 1024 * 1024;  // a buffered page's output, in bytes
  PageCache pageCache;

  // Takes the limits and lists of the command line.
  void Apply(const Options& options);
  // True the first time a file is named, so a warning about it is logged once.
  bool FirstNote(const std::filesystem::path& file);

 private:
  std::mutex notedMutex_;
  std::set<std::filesystem::path> noted_;
};

// The answer to one page request, routed as route by the HTTP side. Runs on
// an apartment thread. A page that
// flushes sends its answer through parts and returns one marked streamed.
// Errors: none (every failure is an answer).
HttpAnswer HandleRequest(Site& site, const HttpRequest& request, const PageRoute& route, PageWatch& watch,
                         const AnswerParts& parts);

}  // namespace vexlo::server
