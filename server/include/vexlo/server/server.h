// The page host: serves the pages (.asp) and static files under a root over
// HTTP, each page run by the system's script engine on one of a pool of
// single-threaded apartments.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo::server {

struct Options {
  std::filesystem::path root;              // the site; default: the current folder
  std::string address = "127.0.0.1";       // listen address
  unsigned short port = 8080;              // 0: any free port (the log names it)
  unsigned threads = 4;                    // page worker threads
  std::size_t max_body = 4 * 1024 * 1024;  // larger request bodies get 413
  std::chrono::seconds read_timeout{20};   // a client silent this long is dropped
  bool stop_on_eof = false;                // stop when standard input reaches its end
  std::size_t max_sessions = 10000;        // past it the oldest idle session ends early
  bool detailed_errors = false;            // script errors in full to every client, not only local ones
  std::vector<std::pair<std::string, std::string>>
      static_types;  // extension, content type: served besides the built-in ones
};

inline constexpr char kUsage[] =
    "usage: vexlo-serve [--root DIR] [--listen ADDR:PORT] [--threads N] [--max-body BYTES]\n"
    "                   [--read-timeout SECONDS] [--stop-on-eof] [--max-sessions N]\n"
    "                   [--detailed-errors] [--static-type EXT=TYPE]...\n"
    "Serves the pages and files under DIR (default: the current folder) on ADDR:PORT\n"
    "(default 127.0.0.1:8080; port 0 picks a free one). Ctrl-C stops it.\n"
    "Only pages and files of known types are sent (--static-type adds one, such as\n"
    "mp4=video/mp4); script errors are shown in full to local clients only, unless\n"
    "--detailed-errors.\n";

// The options of a command line (without the program name). Errors: a text
// naming the faulty argument.
std::variant<Options, std::string> ParseArguments(const std::vector<std::string>& args);

// Serves until Ctrl-C (or, with stop_on_eof, the end of standard input), then
// finishes the pages in progress and reports whether the module answers that
// it can be unloaded. Returns the process exit status: 0 after a clean stop,
// 1 when the server could not start or a page would not stop.
int Serve(const Options& options);

}  // namespace vexlo::server
