// One page request on a worker thread: the page parsed (or taken from the
// cache), its state and objects set up, its script run by a script engine
// with the page objects as its named items, and its answer composed:
// buffered or streamed, the error page a failure shows (in full to a local
// client, else a line saying where the details are), and the 503 when no
// session is left.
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
#include "vexlo/server/page/script_engine.h"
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
  // The files' final paths, as the system resolves them.
  pages::FinalPath finalPath = pages::CanonicalPath;

  // Takes the limits and lists of the command line (the class cache's
  // setting is the platform's).
  void Apply(const Options& options);
  // True the first time a file is named, so a warning about it is logged once.
  bool FirstNote(const std::filesystem::path& file);

 private:
  std::mutex notedMutex_;
  std::set<std::filesystem::path> noted_;
};

// Runs the page of one request, routed as route by the HTTP side, its
// script run by engine, on an apartment thread, and gives its answer into
// answer: whole, or streamed once the page flushes; nothing when the page
// waits for its session's turn (watch.takeTurn).
// Errors: none (every failure is an answer).
void HandleRequest(Site& site, ScriptEngine& engine, const HttpRequest& request, const PageRoute& route,
                   PageWatch& watch, AnswerSink& answer);

}  // namespace vexlo::server
