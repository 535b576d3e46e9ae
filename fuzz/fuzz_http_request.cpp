// The page host's HTTP side reading requests: the input is what one client
// sends on one connection (any number of requests, kept alive or not,
// whole or cut short), after which the client ends its side and reads what
// the host answers. A stand-in runner answers pages at once, whole or
// streamed; static files come from a small site on disk. Everything runs on
// this thread, so each input ends with its connection gone.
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
#include "vexlo/server/http/connection.h"

namespace {

using namespace vexlo;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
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

  // Asynchronous throughout: a signal of the fuzzer's own interrupts a
  // blocking call, and Asio's reactor retries what it interrupts.
  std::string got;
  bool ended = false;
  char piece[16 * 1024];
  tcp::socket client(host.io);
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
  host.acceptor.async_accept(asio::make_strand(host.io), [&](boost::system::error_code ec, tcp::socket accepted) {
    if (ec) fuzz::Broken(kTarget, "no connection to accept", ec.message());
    server::StartConnection(std::move(accepted), host.limits, host.pages, host.files, live);
  });
  client.async_connect(host.acceptor.local_endpoint(), [&](boost::system::error_code ec) {
    if (ec) fuzz::Broken(kTarget, "cannot connect", ec.message());
    asio::async_write(client, asio::buffer(sent), [&](boost::system::error_code, std::size_t) {
      boost::system::error_code e;
      client.shutdown(tcp::socket::shutdown_send, e);
    });
    read();
  });

  host.io.restart();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(ended && *live == 0) && std::chrono::steady_clock::now() < end) {
    host.io.run_for(std::chrono::milliseconds(50));
  }
  if (!ended) fuzz::Broken(kTarget, "the host did not end the connection after the client ended its side", sent);
  if (*live != 0) fuzz::Broken(kTarget, "the connection was not let go after it ended", sent);
  if (!got.empty() && !got.starts_with("HTTP/1.0 ") && !got.starts_with("HTTP/1.1 ")) {
    fuzz::Broken(kTarget, "the host sent something other than an HTTP answer", got);
  }
  // Handlers left behind (a timer's cancellation) run now, before the next input.
  host.io.restart();
  host.io.poll();
  return 0;
}
