/*
 * Turns the command line into the Options that Serve runs with, or into a message about the first
 * argument that cannot be used. ParseArguments walks the list once: a flag stands alone, while
 * every other option takes the next element as its value and checks its range on the spot. Numbers
 * go through ParseNumber, which accepts a text only as a whole. Options that are not named keep
 * their defaults, and a repeated one overwrites the earlier value, except that static types add
 * up.
 */
#include <charconv>

#include "vexlo/pages/pages.h"
#include "vexlo/server/server.h"

namespace vexlo::server {
namespace {

template <class T>
bool ParseNumber(const std::string& text, T* out) {
  // from_chars skips no spaces and takes no plus sign. Comparing end with the end of the text
  // refuses a tail, so "80x" fails although 80 was read; an empty text fails through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Every element is read as an option, so the program's own name must not be in args.
std::variant<Options, std::string> ParseArguments(const std::vector<std::string>& args) {
  Options o;
  o.root = std::filesystem::current_path();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i onto the value, so the loop does not read it again as an option. Null when the
    // option is the last element.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--no-class-cache") {
      o.class_cache = false;
      continue;
    }
    if (a == "--stop-on-eof" || a == "--detailed-errors") {
      (a == "--stop-on-eof" ? o.stop_on_eof : o.detailed_errors) = true;
      continue;
    }
    // The chain below relies on this list: its last else takes whatever is left as --read-timeout,
    // so a name added here needs its own branch there.
    if (a != "--root" && a != "--listen" && a != "--threads" && a != "--io-threads" && a != "--max-body" &&
        a != "--read-timeout" && a != "--max-connections" && a != "--max-queue-bytes" && a != "--max-abandoned" &&
        a != "--max-sessions" && a != "--static-type" && a != "--page-cache") {
      return "unknown argument '" + a + "'";
    }
    const std::string* v = value();
    if (v == nullptr) return a + " needs a value";
    if (a == "--root") {
      std::error_code ec;
      o.root = std::filesystem::absolute(*v, ec);
      if (ec || !std::filesystem::is_directory(o.root, ec)) return "--root: '" + *v + "' is not a folder";
    } else if (a == "--listen") {
      // The last colon splits the text, since an IPv6 address has colons of its own: "[::1]:8080"
      // gives "[::1]" and 8080. An unsigned port lets 70000 be read and then refused, not cut to
      // 16 bits.
      std::size_t colon = v->rfind(':');
      unsigned port = 0;
      if (colon == std::string::npos || colon == 0 || !ParseNumber(v->substr(colon + 1), &port) || port > 65535) {
        return "--listen: '" + *v + "' is not ADDR:PORT";
      }
      o.address = v->substr(0, colon);
      // [::1]:8080: an IPv6 address in brackets.
      if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']') {
        o.address = o.address.substr(1, o.address.size() - 2);
      }
      o.port = static_cast<unsigned short>(port);
    } else if (a == "--threads") {
      if (!ParseNumber(*v, &o.threads) || o.threads < 1 || o.threads > 64)
        return "--threads: 1 to 64, not '" + *v + "'";
    } else if (a == "--io-threads") {
      if (!ParseNumber(*v, &o.io_threads) || o.io_threads > 64) return "--io-threads: 0 to 64, not '" + *v + "'";
    } else if (a == "--max-connections") {
      if (!ParseNumber(*v, &o.max_connections) || o.max_connections < 1)
        return "--max-connections: a number from 1, not '" + *v + "'";
    } else if (a == "--max-queue-bytes") {
      if (!ParseNumber(*v, &o.max_queue_bytes)) return "--max-queue-bytes: a number of bytes, not '" + *v + "'";
    } else if (a == "--max-abandoned") {
      if (!ParseNumber(*v, &o.max_abandoned)) return "--max-abandoned: a number, not '" + *v + "'";
    } else if (a == "--max-sessions") {
      if (!ParseNumber(*v, &o.max_sessions) || o.max_sessions < 1 || o.max_sessions > 1000000)
        return "--max-sessions: 1 to 1000000, not '" + *v + "'";
    } else if (a == "--page-cache") {
      if (!ParseNumber(*v, &o.page_cache) || o.page_cache > 100000)
        return "--page-cache: 0 to 100000 pages, not '" + *v + "'";
    } else if (a == "--static-type") {
      std::size_t eq = v->find('=');
      // Stands as the error when there is no '=', and is replaced by the result of Set when there
      // is one.
      std::optional<std::string> error = "EXT=TYPE";
      if (eq != std::string::npos) error = pages::StaticTypes().Set(v->substr(0, eq), v->substr(eq + 1));
      if (error) return "--static-type: '" + *v + "': " + *error;
      o.static_types.emplace_back(v->substr(0, eq), v->substr(eq + 1));
    } else if (a == "--max-body") {
      if (!ParseNumber(*v, &o.max_body)) return "--max-body: a number of bytes, not '" + *v + "'";
    } else {
      unsigned seconds = 0;
      if (!ParseNumber(*v, &seconds) || seconds < 1 || seconds > 3600) {
        return "--read-timeout: 1 to 3600 seconds, not '" + *v + "'";
      }
      o.read_timeout = std::chrono::seconds(seconds);
    }
  }
  return o;
}

}  // namespace vexlo::server
