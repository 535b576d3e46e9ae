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
// client has ended its side, and the connection is let go.
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
  Queued Submit(server::HttpRequest request, server::PageRoute, std::shared_ptr<server::Answer> answer) override {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host& host = TheHost();
  std::string_view sent(reinterpret_cast<const char*>(data), size);
  auto live = std::make_shared<std::atomic<std::size_t>>(0);

  // The host's end of a pair in memory holds the input, then the end of
  // what the client sends; the client's end reads what the host answers.
  beast::test::stream server(host.io, sent);
  beast::test::stream client(host.io);
  client.connect(server);
  server.close_remote();
  std::string got;
  bool ended = false;
  char piece[16 * 1024];
  std::function<void()> read = [&] {
    client.async_read_some(asio::buffer(piece), [&](boost::system::error_code ec, std::size_t n) {
      got.append(piece, n);
      if (ec) {
        ended = true;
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
  if (!ended) fuzz::Broken(kTarget, "the host did not end the connection after the client ended its side", sent);
  if (*live != 0) fuzz::Broken(kTarget, "the connection was not let go after it ended", sent);
  if (!got.empty() && !got.starts_with("HTTP/1.0 ") && !got.starts_with("HTTP/1.1 ")) {
    fuzz::Broken(kTarget, "the host sent something other than an HTTP answer", got);
  }
  return 0;
}
