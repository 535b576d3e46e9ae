// The page host's HTTP side reading requests: the input is what one client
// sends on one connection (any number of requests, kept alive or not,
// whole or cut short), after which the client ends its side and reads what
// the host answers. A stand-in runner answers pages at once, whole or
// streamed; static files come from a small site on disk. Everything runs on
// this thread, over a pair of streams in memory, so each input ends with
// its connection gone.
//
// Checked: the host's bytes are HTTP answers (they start with a status
// line of HTTP/1.0 or HTTP/1.1); the host ends the connection once the
// client has ended its side, and the connection is let go; the host
// answers the same when it reads the input in short pieces.
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pages_fuzz.h"
#include "vexlo/server/http/memory_connection.h"

namespace {

using namespace vexlo;
namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr char kTarget[] = "fuzz_http_request";

// Pages answered at once: "stream" in the path answers in parts, "full" is
// refused as a full queue would be.
class Pages final : public server::PageRunner {
 public:
  Queued Submit(server::HttpRequest request, server::PageRoute, std::shared_ptr<server::AnswerSink> answer) override {
    if (request.target.find("full") != std::string::npos) return Queued::kFull;
    server::HttpAnswer a;
    a.headers.emplace_back("Content-Type", "text/plain");
    a.body = request.method + " " + request.target + " " + std::to_string(request.body.size());
    if (request.target.find("stream") != std::string::npos) {
      server::HttpAnswer head = a;
      head.body.clear();
      answer->Head(std::move(head));
      answer->Piece(std::move(a.body));
      answer->End("streamed");
    } else {
      answer->Give(std::move(a));
    }
    return Queued::kYes;
  }
};

struct Host {
  fuzz::DiskSite site{kTarget, {"root/a.txt", "root/p.asp", "root/dir/default.asp", "root/empty/"}, {}};
  asio::io_context io{1};
  server::HttpLimits limits;
  server::SiteFiles files;
  Pages pages;

  Host() {
    limits.maxBody = 1000;
    limits.headerLimit = 8 * 1024;
    limits.readTimeout = std::chrono::milliseconds(2000);
    files.root = site.root();
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

// What the client got on one connection, and whether the host ended it.
struct Served {
  std::string got;
  bool ended = false;
  std::size_t live = 0;  // connections not let go after the run
};

// Runs one connection that receives sent and then the end, the host reading
// at most readSize bytes at a time (0: as much as there is).
Served Serve(Host& host, std::string_view sent, std::size_t readSize) {
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  // The host's end of a pair in memory holds the input, then the end of
  // what the client sends; the client's end reads what the host answers.
  beast::test::stream server(host.io, sent);
  if (readSize > 0) server.read_size(readSize);
  beast::test::stream client(host.io);
  client.connect(server);
  server.close_remote();
  Served out;
  char piece[16 * 1024];
  std::function<void()> read = [&] {
    client.async_read_some(asio::buffer(piece), [&](boost::system::error_code ec, std::size_t n) {
      out.got.append(piece, n);
      if (ec) {
        out.ended = true;
        return;
      }
      read();
    });
  };
  read();
  server::StartConnection(std::move(server), host.limits, host.pages, host.files, live);
  // All of it runs here: the run ends when nothing is left to do, or at the
  // bound, should the connection wait on a timer it ought not to need.
  host.io.restart();
  host.io.run_for(std::chrono::seconds(5));
  out.live = *live;
  return out;
}

// The status lines of the answers, one a line, but for a last refusal (an
// error that closes the connection). Neither a body of the stand-in pages
// nor an error page holds a line break followed by "HTTP/1." (a target
// holds none), so each one found starts an answer. The texts of error pages
// are left out, and so is a last refusal: a request wrong in two ways, or
// malformed and cut short by the end of the input, is refused for the
// first fault the parser sees, or not at all, depending on how much of it
// the parser has.
std::string StatusLines(std::string_view got) {
  std::vector<std::string_view> lines;
  bool refusedLast = false;
  for (std::size_t at = got.starts_with("HTTP/1.") ? 0 : got.find("\r\nHTTP/1."); at != std::string_view::npos;
       at = got.find("\r\nHTTP/1.", at + 2)) {
    if (got[at] == '\r') at += 2;
    std::string_view line = got.substr(at, got.find("\r\n", at) - at);
    std::string_view head = got.substr(at, got.find("\r\n\r\n", at) - at);
    lines.push_back(line);
    refusedLast = line.size() > 9 && (line[9] == '4' || line[9] == '5') &&
                  head.find("\r\nConnection: close") != std::string_view::npos;
  }
  if (refusedLast) lines.pop_back();
  std::string text;
  for (std::string_view line : lines) (text += line) += '\n';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host& host = TheHost();
  std::string_view sent(reinterpret_cast<const char*>(data), size);
  Served whole = Serve(host, sent, 0);
  if (!whole.ended) fuzz::Broken(kTarget, "the host did not end the connection after the client ended its side", sent);
  if (whole.live != 0) fuzz::Broken(kTarget, "the connection was not let go after it ended", sent);
  if (!whole.got.empty() && !whole.got.starts_with("HTTP/1.0 ") && !whole.got.starts_with("HTTP/1.1 ")) {
    fuzz::Broken(kTarget, "the host sent something other than an HTTP answer", whole.got);
  }
  // For a quarter of the inputs, the same bytes again in short reads of a
  // size the input picks: where a read ends changes no answer's status, nor
  // how many there are. (Reads of a few bytes are slow: for every input it
  // would cost most of the inputs per second that memory gains over TCP.)
  if (size % 4 != 0) return 0;
  Served pieces = Serve(host, sent, 1 + size % 13);
  if (!pieces.ended || pieces.live != 0)
    fuzz::Broken(kTarget, "read in short pieces, the connection did not end", sent);
  if (StatusLines(pieces.got) != StatusLines(whole.got)) {
    fuzz::Broken(kTarget, "the answers differ when the request is read in short pieces", sent);
  }
  return 0;
}
