// The page host: serves the pages (.asp) and static files under a root over
// HTTP, each page run by the system's script engine on one of a pool of
// single-threaded apartments.
#pragma once

#include "vexlo/server/http/arguments.h"

namespace vexlo::server {

// Serves until Ctrl-C (or, with options.stopOnEof, the end of standard input), then
// finishes the pages in progress and reports whether the module answers that
// it can be unloaded. Returns the process exit status: 0 after a clean stop,
// 1 when the server could not start or a page would not stop.
int Serve(const Options& options);

}  // namespace vexlo::server
