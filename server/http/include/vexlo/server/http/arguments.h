// The page host's command line: its options, their usage text and their
// parsing.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/values/result.h"

namespace vexlo::server {

struct Options {
  std::filesystem::path root;             // the site; default: the current folder
  std::string address = "127.0.0.1";      // listen address
  unsigned short port = 8080;             // 0: any free port (the log names it)
  unsigned threads = 4;                   // page worker threads
  unsigned ioThreads = 0;                 // network threads; 0: one per usable CPU, at most 8
  std::optional<unsigned> running;        // pages that run at once; 0: as many as workers; none: the host's choice
  std::size_t maxBody = 4 * 1024 * 1024;  // larger request bodies get 413
  std::size_t maxBuffer = 1u << 22;       // 4 MiB of a buffered page's output; past it a script error
  std::chrono::seconds readTimeout{20};   // no request, or no answer taken, this long: dropped
  std::size_t maxConnections = 1024;      // more get 503
  std::size_t maxQueueBytes = 1u << 26;   // 64 MiB of requests waiting for a worker; past it 503
  unsigned maxAbandoned = 4;              // given-up pages whose workers are replaced
  bool stopOnEof = false;                 // stop when standard input reaches its end
  std::size_t maxSessions = 10000;        // past it the oldest idle session ends early
  bool detailedErrors = false;            // script errors in full to every client, not only local ones
  std::size_t pageCache = 256;            // parsed pages kept; 0: every request parses its page
  bool classCache = true;                 // script engines and objects created from factories kept per worker
  std::filesystem::path logFile;          // the log's lines appended here too; empty: standard error only
  std::vector<std::pair<std::string, std::string>>
      staticTypes;  // extension, content type: served besides the built-in ones
  // What the parsed pages kept hold in all, in bytes.
  std::size_t pageCacheBytes = 64u << 20;
};

inline constexpr char kUsage[] =
    "usage: vexlo-serve [--root DIR] [--listen ADDR:PORT] [--threads N] [--running N] [--io-threads N]\n"
    "                   [--max-body BYTES]\n"
    "                   [--read-timeout SECONDS] [--max-connections N] [--max-queue-bytes BYTES]\n"
    "                   [--max-abandoned N] [--max-sessions N] [--detailed-errors]\n"
    "                   [--static-type EXT=TYPE]... [--page-cache N] [--page-cache-bytes B]\n"
    "                   [--no-class-cache]\n"
    "                   [--max-buffer BYTES] [--log FILE] [--stop-on-eof]\n"
    "Serves the pages and files under DIR (default: the current folder) on ADDR:PORT\n"
    "(default 127.0.0.1:8080; port 0 picks a free one). Ctrl-C stops it.\n"
    "  --threads N          page workers (default 4)\n"
    "  --running N          of them, pages that run at once, a page that has run 20 ms\n"
    "                       not counted; 0: as many as workers (default 1 under Wine,\n"
    "                       whose heap lock makes pages slower side by side; else 0)\n"
    "  --io-threads N       network threads (default 0: one per CPU the host may use,\n"
    "                       at most 8)\n"
    "  --max-body BYTES     larger request bodies get 413 (default 4194304)\n"
    "  --max-buffer BYTES   a page's buffered output holds at most BYTES (in its code\n"
    "                       page); a write past it is a script error (default 4194304)\n"
    "  --read-timeout S     a request not read in S seconds, or an answer the client\n"
    "                       takes nothing of for S seconds, ends its connection (default 20)\n"
    "  --max-connections N  connections past N get 503 (default 1024)\n"
    "  --max-queue-bytes B  requests waiting for a worker hold at most B bytes;\n"
    "                       past it 503 (default 67108864)\n"
    "  --max-abandoned N    pages that would not stop keep their threads; the first N\n"
    "                       are replaced, then pages get 503 while no worker is left (default 4)\n"
    "  --max-sessions N     past N sessions the one idle longest ends early (default 10000)\n"
    "  --detailed-errors    script errors in full to every client, not only to local ones\n"
    "  --static-type E=T    also serve files ending in E with content type T (mp4=video/mp4);\n"
    "                       only pages and files of known types are sent\n"
    "  --page-cache N       parsed pages kept, each parsed again when it or an include\n"
    "                       changes; 0 parses every request's page (default 256)\n"
    "  --page-cache-bytes B the pages kept hold at most B bytes in all (default 67108864)\n"
    "  --no-class-cache     look up and load the script engine and each created object\n"
    "                       anew for every page, not once per worker\n"
    "  --log FILE           append the log's lines to FILE as well (they still go to\n"
    "                       standard error)\n";

// The options of a command line (without the program name). Errors: a text
// naming the faulty argument: one unknown, without its value, or with a value
// out of range or not of its form.
Result<Options> ParseArguments(const std::vector<std::string>& args);

}  // namespace vexlo::server
