/*
 * Accepts TCP connections on one endpoint and, by how many are live, hands each to
 * StartConnection, answers it with a short 503 or closes it at once. The accept handler runs on
 * the acceptor's strand and calls Accept again, so each accept starts the next. Close goes through
 * the same strand and ends that loop. The handlers hold a bare this, so the Listener must outlive
 * them.
 */
#include "vexlo/server/http/listener.h"

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>
#include <string>

#include "vexlo/server/http/log.h"

namespace vexlo::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::beast::error_code;

// Connections turned away with a 503 at one time; past it, further ones are
// closed at once.
constexpr std::size_t kMaxTurnaways = 64;

// Past the connection limit: a short 503, the rest of what the client sends
// read and dropped for a moment so that it sees the answer, then the end.
class Turnaway : public std::enable_shared_from_this<Turnaway> {
 public:
  Turnaway(tcp::socket socket, LiveCount count)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), count_(std::move(count)) {
    // Counted from here to the destructor, which runs once neither the timer nor the read holds
    // self.
    ++*count_;
  }
  ~Turnaway() { --*count_; }
  void Start() {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nServer: vexlo-serve\r\nContent-Type: text/plain\r\n"
        "Content-Length: 45\r\nConnection: close\r\nRetry-After: 1\r\n\r\nThe host has too many connections; try "
        "again.";
    error_code e;
    // The write must not block the accept handler, which runs Start.
    socket_.non_blocking(true, e);
    socket_.write_some(asio::buffer(kBusy, sizeof kBusy - 1), e);
    // Ends the sending side alone: closing with input unread can reset the connection and lose the
    // answer.
    socket_.shutdown(tcp::socket::shutdown_send, e);
    timer_.expires_after(std::chrono::seconds(2));
    // A client that keeps sending is cut off after 2 seconds: the close makes the pending read
    // fail, which ends Drain.
    timer_.async_wait([self = shared_from_this()](error_code) {
      error_code e2;
      self->socket_.close(e2);
    });
    Drain();
  }

 private:
  void Drain() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) {
        // When the client ends first, cancelling runs the timer's handler early, so that it lets
        // go of its self.
        self->timer_.cancel();
        error_code e;
        self->socket_.close(e);
        return;
      }
      self->Drain();
    });
  }
  tcp::socket socket_;
  asio::steady_timer timer_;
  LiveCount count_;
  char scratch_[512];
};

}  // namespace

Listener::Listener(asio::io_context& io, const tcp::endpoint& at, const HttpLimits& limits, PageRunner& runner,
                   const SiteFiles& files, std::vector<asio::io_context*> spread)
    : io_(io),
      spread_(std::move(spread)),
      acceptor_(asio::make_strand(io)),
      limits_(limits),
      runner_(runner),
      files_(files),
      live_(std::make_shared<std::atomic<std::size_t>>(0)),
      turnedAway_(std::make_shared<std::atomic<std::size_t>>(0)) {
  acceptor_.open(at.protocol());
  // One listener per port: no address reuse on Windows.
  acceptor_.bind(at);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

tcp::endpoint Listener::Endpoint() const { return acceptor_.local_endpoint(); }

void Listener::Accept() {
  // Takes turns: with three contexts, turns 0, 1, 2, 3 give contexts 0, 1, 2, 0.
  asio::io_context& next = spread_.empty() ? io_ : *spread_[turn_++ % spread_.size()];
  acceptor_.async_accept(asio::make_strand(next), [this](error_code ec, tcp::socket socket) {
    // An accept that completed before Close ran arrives without an error, so is_open is checked
    // too.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      if (*live_ >= limits_.maxConnections && *turnedAway_ >= kMaxTurnaways) {
        error_code e;
        socket.close(e);
      } else if (*live_ >= limits_.maxConnections) {
        // Logged once per full spell; the next connection let in rearms it.
        if (!toldFull_)
          Log("connection limit reached (--max-connections " + std::to_string(limits_.maxConnections) +
              "): new connections get 503");
        toldFull_ = true;
        std::make_shared<Turnaway>(std::move(socket), turnedAway_)->Start();
      } else {
        toldFull_ = false;
        StartConnection(std::move(socket), limits_, runner_, files_, live_);
      }
    }
    Accept();
  });
}

void Listener::Close() {
  asio::post(acceptor_.get_executor(), [this] {
    error_code e;
    acceptor_.close(e);
  });
}

}  // namespace vexlo::server
