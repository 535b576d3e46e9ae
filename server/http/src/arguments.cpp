/*
 * Turns the command line into Options in one pass, stopping with a message at the first argument
 * it cannot take. Flags are handled first, then the name is checked against those that take a
 * value, and only then is the next argument consumed as that value. NumberIn reads the numbers,
 * and each branch replaces its general error with one naming the option and the range. A repeated
 * option overwrites the earlier one, except --static-type, whose pairs add up.
 */
#include "vexlo/server/http/arguments.h"

#include <charconv>
#include <limits>

#include "vexlo/pages/pages.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

// The whole text as a number from low to high. Errors: "not a number in
// range" for anything else (the caller's message names the argument).
template <class T>
Result<T> NumberIn(const std::string& text, T low, T high = std::numeric_limits<T>::max()) {
  T number{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars skips no spaces and takes no '+', nor a '-' for an unsigned T. "80x" fails because
  // end stops at the x, and a number too large for T fails through ec.
  if (ec != std::errc() || end != text.data() + text.size() || number < low || number > high)
    return Fail("not a number in range");
  return number;
}

}  // namespace

Result<Options> ParseArguments(const std::vector<std::string>& args) {
  Options o;
  o.root = std::filesystem::current_path();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop does not read it as an option; null at the end of args.
    // The value is taken whatever it looks like: "--root --log" names a folder "--log".
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--no-class-cache") {
      o.classCache = false;
      continue;
    }
    if (a == "--stop-on-eof" || a == "--detailed-errors") {
      (a == "--stop-on-eof" ? o.stopOnEof : o.detailedErrors) = true;
      continue;
    }
    // Comes before the value is taken, so an unknown name at the end is reported as unknown, not
    // as lacking a value.
    if (a != "--root" && a != "--listen" && a != "--threads" && a != "--running" && a != "--io-threads" &&
        a != "--max-body" && a != "--read-timeout" && a != "--max-connections" && a != "--max-queue-bytes" &&
        a != "--max-abandoned" && a != "--max-sessions" && a != "--static-type" && a != "--page-cache" &&
        a != "--page-cache-bytes" && a != "--log" && a != "--max-buffer") {
      return Fail("unknown argument '" + a + "'");
    }
    const std::string* v = value();
    if (v == nullptr) return Fail(a + " needs a value");
    if (a == "--log") {
      if (v->empty()) return Fail("--log: a file name, not ''");
      o.logFile = std::filesystem::path(FromUtf8(*v));  // UTF-8 on every system
    } else if (a == "--root") {
      std::error_code ec;
      // Fixed against the current folder now. With ec, failures come back as this message instead
      // of an exception.
      o.root = std::filesystem::absolute(*v, ec);
      if (ec || !std::filesystem::is_directory(o.root, ec)) return Fail("--root: '" + *v + "' is not a folder");
    } else if (a == "--listen") {
      // The last colon splits, so an IPv6 address keeps its own: "[::1]:8080" gives port 8080 and
      // "[::1]", then "::1". Without a colon the port text is empty, which NumberIn refuses. Port
      // 0 passes.
      std::size_t colon = v->rfind(':');
      Result<unsigned> port = NumberIn(colon == std::string::npos ? std::string() : v->substr(colon + 1), 0u, 65535u);
      if (colon == std::string::npos || colon == 0 || !port.ok())
        return Fail("--listen: '" + *v + "' is not ADDR:PORT");
      o.address = v->substr(0, colon);
      // [::1]:8080: an IPv6 address in brackets.
      if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']') {
        o.address = o.address.substr(1, o.address.size() - 2);
      }
      o.port = static_cast<unsigned short>(*port);
    } else if (a == "--threads") {
      Result<unsigned> threads = NumberIn(*v, 1u, 64u);
      if (!threads.ok()) return Fail("--threads: 1 to 64, not '" + *v + "'");
      o.threads = *threads;
    } else if (a == "--running") {
      Result<unsigned> running = NumberIn(*v, 0u, 64u);
      if (!running.ok()) return Fail("--running: 0 to 64, not '" + *v + "'");
      o.running = *running;
    } else if (a == "--io-threads") {
      Result<unsigned> threads = NumberIn(*v, 0u, 64u);
      if (!threads.ok()) return Fail("--io-threads: 0 to 64, not '" + *v + "'");
      o.ioThreads = *threads;
    } else if (a == "--max-connections") {
      // The type is spelled out because a plain 1 would make T an int, with int's largest value as
      // the upper limit.
      Result<std::size_t> connections = NumberIn<std::size_t>(*v, 1);
      if (!connections.ok()) return Fail("--max-connections: a number from 1, not '" + *v + "'");
      o.maxConnections = *connections;
    } else if (a == "--max-queue-bytes") {
      Result<std::size_t> bytes = NumberIn<std::size_t>(*v, 0);
      if (!bytes.ok()) return Fail("--max-queue-bytes: a number of bytes, not '" + *v + "'");
      o.maxQueueBytes = *bytes;
    } else if (a == "--max-abandoned") {
      Result<unsigned> abandoned = NumberIn(*v, 0u);
      if (!abandoned.ok()) return Fail("--max-abandoned: a number, not '" + *v + "'");
      o.maxAbandoned = *abandoned;
    } else if (a == "--max-sessions") {
      Result<std::size_t> sessions = NumberIn<std::size_t>(*v, 1, 1000000);
      if (!sessions.ok()) return Fail("--max-sessions: 1 to 1000000, not '" + *v + "'");
      o.maxSessions = *sessions;
    } else if (a == "--page-cache") {
      Result<std::size_t> pages = NumberIn<std::size_t>(*v, 0, 100000);
      if (!pages.ok()) return Fail("--page-cache: 0 to 100000 pages, not '" + *v + "'");
      o.pageCache = *pages;
    } else if (a == "--page-cache-bytes") {
      Result<std::size_t> bytes = NumberIn<std::size_t>(*v, 0);
      if (!bytes.ok()) return Fail("--page-cache-bytes: a number of bytes, not '" + *v + "'");
      o.pageCacheBytes = *bytes;
    } else if (a == "--static-type") {
      // The first '=' splits, so the type may hold others: "x=text/plain;charset=utf-8" gives "x"
      // and all the rest.
      std::size_t eq = v->find('=');
      if (eq == std::string::npos) return Fail("--static-type: '" + *v + "': EXT=TYPE");
      // Set on a temporary table only checks the pair; the pair itself is kept in o.
      Result<void> checked = pages::StaticTypes().Set(v->substr(0, eq), v->substr(eq + 1));
      if (!checked.ok()) return Fail("--static-type: '" + *v + "': " + checked.error());
      o.staticTypes.emplace_back(v->substr(0, eq), v->substr(eq + 1));
    } else if (a == "--max-buffer") {
      Result<std::size_t> bytes = NumberIn<std::size_t>(*v, 1);
      if (!bytes.ok()) return Fail("--max-buffer: a number of bytes from 1, not '" + *v + "'");
      o.maxBuffer = *bytes;
    } else if (a == "--max-body") {
      Result<std::size_t> bytes = NumberIn<std::size_t>(*v, 0);
      if (!bytes.ok()) return Fail("--max-body: a number of bytes, not '" + *v + "'");
      o.maxBody = *bytes;
    } else {
      // Only --read-timeout gets here. A name added to the list above without a branch of its own
      // would be read as these seconds.
      Result<unsigned> seconds = NumberIn(*v, 1u, 3600u);
      if (!seconds.ok()) return Fail("--read-timeout: 1 to 3600 seconds, not '" + *v + "'");
      o.readTimeout = std::chrono::seconds(*seconds);
    }
  }
  return o;
}

}  // namespace vexlo::server
