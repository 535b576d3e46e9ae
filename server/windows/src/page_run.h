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

// Runs the page of one request, routed as route by the HTTP side, on an
// apartment thread, and gives its answer into answer: whole, or streamed
// once the page flushes; nothing when the page waits for its session's turn.
// Errors: none (every failure is an answer).
void HandleRequest(Site& site, const HttpRequest& request, const PageRoute& route, PageWatch& watch,
                   AnswerSink& answer);

}  // namespace vexlo::server
