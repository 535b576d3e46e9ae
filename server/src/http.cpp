// The HTTP side: Boost.Beast on one network thread; each complete request
// goes to the worker pool, and its answer comes back to this thread to be
// written.
// clang-format off
// Asio first: it brings in the socket headers before windows.h can bring the old ones.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <windows.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "log.h"
#include "page_run.h"
#include "router.h"
#include "vexlo/pages/pages.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/server/server.h"
#include "vexlo/values/utf8.h"
#include "workers.h"

namespace vexlo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::uint32_t kHeaderLimit = 32 * 1024;
// What an idle connection reads into: most requests fit, and thousands of
// idle connections hold little.
constexpr std::size_t kFirstRead = 2 * 1024;
// Once a request is under way, large reads: each socket read is costly
// under Wine, and small ones read a long body a kilobyte at a time.
constexpr std::size_t kReadPiece = 64 * 1024;
// An answer goes out in pieces of this size, each within the stall limit; a
// file is read from disk one piece at a time.
constexpr std::size_t kWritePiece = 64 * 1024;
// The head of an answer past this is not sent (a 500 instead): clients
// refuse such heads, and the header parsers of proxies fail on them.
constexpr std::size_t kAnswerHeadLimit = 60 * 1024;
// Connections turned away with a 503 at one time; past it, further ones are
// closed at once.
constexpr std::size_t kMaxTurnaways = 64;

std::string HttpDate() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04u %02u:%02u:%02u GMT", days[t.wDayOfWeek % 7], t.wDay,
                months[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
  return buf;
}

// 1xx, 204 and 304 answers end with their head: no body, no length.
bool HasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// The head of an answer as sent, or empty when it cannot be sent: a field
// with a line break, or a head past kAnswerHeadLimit.
std::string HeadText(unsigned version, int status, const std::string& reason, const Headers& headers,
                     const Headers& framing) {
  std::string text = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  text += std::to_string(status);
  text += ' ';
  if (!reason.empty()) {
    text += reason;
  } else {
    text += std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status))));
  }
  text += "\r\nServer: vexlo-serve\r\nDate: " + HttpDate() + "\r\n";
  for (const Headers* list : {&headers, &framing}) {
    for (const auto& [name, value] : *list) {
      if (text.size() + name.size() + value.size() + 4 > kAnswerHeadLimit) return {};
      if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
        return {};
      }
      text += name;
      text += ": ";
      text += value;
      text += "\r\n";
    }
  }
  if (reason.find_first_of("\r\n") != std::string::npos) return {};
  text += "\r\n";
  return text;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const Options& options, WorkerPool& pool, const Site& site,
             std::shared_ptr<std::size_t> live)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        options_(options),
        pool_(pool),
        site_(site),
        live_(std::move(live)) {
    ++*live_;
    // The ends are taken once: a socket closed by the client has none.
    beast::error_code e;
    remote_ = socket_.remote_endpoint(e);
    if (!e) peer_ = remote_.address().to_string() + ":" + std::to_string(remote_.port());
    local_ = socket_.local_endpoint(e);
    // An answer's head and body go out as separate writes: without this the
    // body waits for the client's delayed acknowledgement of the head.
    socket_.set_option(tcp::no_delay(true), e);
  }
  ~Connection() { --*live_; }

  void Start() {
    Guard([&] { ReadRequest(); });
  }

 private:
  using Done = std::function<void(beast::error_code)>;
  using Op = std::function<void(Done)>;

  // Runs one step of the connection: nothing it throws leaves it. The
  // request is answered with 500 when nothing of its answer is sent yet,
  // else the connection is ended.
  template <class F>
  void Guard(F&& step) noexcept {
    try {
      step();
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("an unknown exception");
    }
  }

  void Fail(const std::string& what) noexcept {
    try {
      Log(peer_ + " internal error: " + what);
      if (!answering_ && !closed_) return Answer(ErrorAnswer(500, "The host failed on this request."), false);
    } catch (...) {
    }
    Abort();
  }

  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(options_.max_body);
    in_header_ = true;
    answering_ = false;
    http10_ = false;
    started_ = std::chrono::steady_clock::now();
    // An idle connection keeps no read buffer of its own.
    if (buffer_.size() == 0) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    // One limit for the whole request: a client that dribbles is dropped too.
    Arm(options_.read_timeout);
    Parse();
  }

  // Parses what is read, reading more while the parser needs it.
  void Parse() {
    while (buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = 0;
      try {
        used = parser_->put(buffer_.data(), ec);
      } catch (const std::length_error&) {
        // A field longer than the parser keeps (trailers come under the
        // body limit, not the header limit).
        return Answer(ErrorAnswer(431, "A field of the request is larger than this host accepts."), false);
      } catch (const std::exception& e) {
        Log(peer_ + " malformed request: " + e.what());
        return Answer(ErrorAnswer(400, "Malformed request."), false);
      }
      buffer_.consume(used);
      if (ec == http::error::need_more) {
        // A chunk header or a trailer as large as a request's headers: the
        // parser would hold it whole, and a field past 64 KiB cannot be kept.
        if (!in_header_ && buffer_.size() >= kHeaderLimit) {
          return Answer(ErrorAnswer(431, "The request's trailer is larger than this host accepts."), false);
        }
        break;
      }
      if (ec) return Refuse(ec);
      if (in_header_ && parser_->is_header_done()) {
        in_header_ = false;
        if (!OnHeader()) return;
      }
      if (parser_->is_done()) return OnRequest();
      if (used == 0) break;
    }
    std::size_t room = parser_->got_some() ? kReadPiece : kFirstRead;
    socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->Guard([&] {
        if (self->closed_) return;
        if (ec) return self->Refuse(ec);
        self->buffer_.commit(n);
        self->Parse();
      });
    });
  }

  // A request that could not be read: the connection closed when the client
  // went away, else answered with the status of what was wrong, then closed.
  void Refuse(beast::error_code ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
        ec == asio::error::operation_aborted || ec == http::error::end_of_stream) {
      return Close();
    }
    if (ec == http::error::header_limit) {
      // The parser takes the request line once it has all of it: without
      // one, the line itself is too long.
      if (parser_->get().target().empty()) {
        return Answer(ErrorAnswer(414, "The request line is longer than this host accepts."), false);
      }
      return Answer(ErrorAnswer(431, "The request's headers are larger than this host accepts."), false);
    }
    if (ec == http::error::body_limit) {
      return Answer(ErrorAnswer(413, "The request body is larger than this host accepts."), false);
    }
    return Answer(ErrorAnswer(400, "Malformed request: " + ec.message()), false);
  }

  // Checks the framing of a request whose head is read; false when it is
  // answered already.
  bool OnHeader() {
    auto& req = parser_->get();
    http10_ = req.version() == 10;
    // Framing two parsers could read differently is refused (a proxy in
    // front might see a second request where this host sees a body).
    bool te = req.count(http::field::transfer_encoding) > 0;
    if (te && req.count(http::field::content_length) > 0) {
      Answer(ErrorAnswer(400, "A request may not have both Transfer-Encoding and Content-Length."), false);
      return false;
    }
    if (te && !parser_->chunked()) {
      Answer(ErrorAnswer(400, "A request's Transfer-Encoding must end with chunked."), false);
      return false;
    }
    std::size_t hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() >= 11)) {
      Answer(ErrorAnswer(400, "An HTTP/1.1 request has exactly one Host header."), false);
      return false;
    }
    if (auto length = parser_->content_length(); length && *length > options_.max_body) {
      Answer(ErrorAnswer(413, "The request body is larger than this host accepts."), false);
      return false;
    }
    if (beast::iequals(req[http::field::expect], "100-continue") && !parser_->is_done()) {
      Queue([self = shared_from_this()](Done done) {
        self->Send(std::make_shared<const std::string>("HTTP/1.1 100 Continue\r\n\r\n"), 0, std::move(done));
      });
      Queue([self = shared_from_this()](Done done) {
        self->writing_ = false;
        self->Arm(self->options_.read_timeout - (std::chrono::steady_clock::now() - self->started_));
        done({});
      });
    }
    return true;
  }

  void OnRequest() {
    Disarm();
    auto& req = parser_->get();
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.version = http10_ ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    if (!peer_.empty() && peer_ != "-") {
      r.remote_addr = remote_.address().to_string();
      r.remote_port = remote_.port();
      r.local_addr = local_.address().to_string();
      r.local_port = local_.port();
    }
    method_ = r.method;
    target_ = r.target;
    keep_alive_ = req.keep_alive();
    head_only_ = r.method == "HEAD";
    parser_.reset();
    if (r.target.empty() || r.target[0] != '/') {
      return Answer(ErrorAnswer(400, "The request target must be a path starting with '/'."), false);
    }
    Route route = RouteRequest(site_.root, site_.static_types, r);
    if (route.kind == Route::Kind::kAnswer) {
      route.answer.head_only = head_only_;
      return Answer(std::move(route.answer), keep_alive_);
    }
    if (route.kind == Route::Kind::kFile) return SendFile(std::move(route));

    auto self = shared_from_this();
    auto executor = socket_.get_executor();
    unsigned serial = ++serial_;
    AnswerParts parts;
    parts.head = [self, executor, serial](HttpAnswer head) {
      asio::post(executor, [self, serial, head = std::move(head)]() mutable {
        self->Guard([&] { self->StreamHead(serial, std::move(head)); });
      });
    };
    parts.piece = [self, executor, serial](std::string bytes) {
      asio::post(executor, [self, serial, bytes = std::move(bytes)]() mutable {
        self->Guard([&] { self->StreamPiece(serial, std::move(bytes)); });
      });
    };
    parts.end = [self, executor, serial](std::string note) {
      asio::post(executor, [self, serial, note = std::move(note)]() mutable {
        self->Guard([&] { self->StreamEnd(serial, note, false); });
      });
    };
    parts.abort = [self, executor, serial](std::string note) {
      asio::post(executor, [self, serial, note = std::move(note)]() mutable {
        self->Guard([&] { self->StreamEnd(serial, note, true); });
      });
    };
    auto queued = pool_.Submit(
        std::move(r),
        [self, executor, serial](HttpAnswer a) {
          asio::post(executor, [self, serial, a = std::move(a)]() mutable {
            self->Guard([&] {
              if (serial == self->serial_) self->Answer(std::move(a), self->keep_alive_);
            });
          });
        },
        std::move(parts));
    if (queued == WorkerPool::Queued::kNoWorker) {
      Answer(ErrorAnswer(503, "Every page worker is held by a page that would not stop; try again later."), false);
    } else if (queued != WorkerPool::Queued::kYes) {
      Answer(ErrorAnswer(503, "The host is busy; try again shortly."), false);
    }
  }

  // A static file: its head, then the file read one piece at a time, each
  // piece read only once the last one is sent.
  void SendFile(Route route) {
    HttpAnswer& a = route.answer;
    answering_ = true;
    ++serial_;
    Headers framing{{"Content-Length", std::to_string(route.size)}};
    if (!keep_alive_) {
      framing.emplace_back("Connection", "close");
    } else if (http10_) {
      framing.emplace_back("Connection", "keep-alive");
    }
    std::string head = HeadText(http10_ ? 10 : 11, a.status, a.reason, a.headers, framing);
    LogRequest(a.status, static_cast<std::size_t>(route.size), a.log_note);
    bool keep = keep_alive_;
    Queue([self = shared_from_this(), head = std::make_shared<const std::string>(std::move(head))](Done done) {
      self->Send(head, 0, std::move(done));
    });
    if (!a.head_only && route.size > 0) {
      auto file = std::shared_ptr<std::ifstream>(std::move(route.file));
      Queue([self = shared_from_this(), file, left = route.size](Done done) {
        self->SendFilePieces(file, left, std::move(done));
      });
    }
    Finish(keep);
  }

  void SendFilePieces(std::shared_ptr<std::ifstream> file, std::uint64_t left, Done done) {
    if (left == 0) return done({});
    auto piece =
        std::make_shared<std::string>(static_cast<std::size_t>(std::min<std::uint64_t>(left, kWritePiece)), '\0');
    file->read(piece->data(), static_cast<std::streamsize>(piece->size()));
    if (static_cast<std::size_t>(file->gcount()) != piece->size()) {
      // Shorter than its length said: the answer cannot be finished.
      Log(peer_ + " dropped: " + target_ + " changed while it was sent");
      return done(asio::error::broken_pipe);
    }
    Send(piece, 0, [self = shared_from_this(), file, left = left - piece->size(), done](beast::error_code ec) {
      if (ec) return done(ec);
      self->SendFilePieces(file, left, done);
    });
  }

  // An answer in parts: chunked for HTTP/1.1 (the connection may go on),
  // the bytes as they come and then the end of the connection for HTTP/1.0.
  void StreamHead(unsigned serial, HttpAnswer head) {
    if (serial != serial_ || streaming_ || closed_) return;
    streaming_ = true;
    answering_ = true;
    stream_status_ = head.status;
    stream_bytes_ = 0;
    stream_body_ = !head_only_ && !HasNoBody(head.status);
    stream_chunked_ = stream_body_ && !http10_;
    // Without a length, only chunks let the connection go on after the body.
    stream_keep_alive_ = keep_alive_ && (stream_chunked_ || !stream_body_);
    Headers framing;
    if (stream_chunked_) framing.emplace_back("Transfer-Encoding", "chunked");
    if (!stream_keep_alive_) {
      framing.emplace_back("Connection", "close");
    } else if (http10_) {
      framing.emplace_back("Connection", "keep-alive");
    }
    std::string text = HeadText(http10_ ? 10 : 11, head.status, head.reason, head.headers, framing);
    if (text.empty()) {
      // Nothing of it is sent yet: the client gets a plain 500.
      Log(peer_ + " \"" + method_ + " " + target_ + "\": the page's answer head cannot be sent");
      streaming_ = false;
      answering_ = false;
      ++serial_;
      return Answer(ErrorAnswer(500, "The page's answer headers are larger than this host sends."), false);
    }
    Queue([self = shared_from_this(), data = std::make_shared<const std::string>(std::move(text))](Done done) {
      self->Send(data, 0, std::move(done));
    });
  }

  void StreamPiece(unsigned serial, std::string bytes) {
    if (serial != serial_ || !streaming_ || !stream_body_ || bytes.empty() || closed_) return;
    stream_bytes_ += bytes.size();
    if (stream_chunked_) {
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      bytes.insert(0, size);
      bytes += "\r\n";
    }
    Queue([self = shared_from_this(), data = std::make_shared<const std::string>(std::move(bytes))](Done done) {
      self->Send(data, 0, std::move(done));
    });
  }

  void StreamEnd(unsigned serial, const std::string& note, bool cut) {
    if (serial != serial_ || !streaming_) return;
    streaming_ = false;
    LogRequest(stream_status_, stream_bytes_, "streamed" + (note.empty() ? "" : " " + note) + (cut ? " (cut)" : ""));
    ++serial_;  // nothing more of this answer is taken
    if (cut) {
      // What is queued still goes out, then the connection ends without
      // the last chunk.
      Queue([self = shared_from_this()](Done) {
        self->writing_ = false;
        self->Close();
      });
      return;
    }
    if (stream_chunked_) {
      Queue([self = shared_from_this()](Done done) {
        self->Send(std::make_shared<const std::string>("0\r\n\r\n"), 0, std::move(done));
      });
    }
    Finish(stream_keep_alive_);
  }

  // After what is queued: the next request, or the end of the connection.
  void Finish(bool keep) {
    Queue([self = shared_from_this(), keep](Done) {
      self->writing_ = false;
      if (keep) {
        self->ReadRequest();
      } else {
        self->Close();
      }
    });
  }

  void Queue(Op op) {
    if (closed_) return;
    ops_.push_back(std::move(op));
    if (!writing_) Next();
  }

  void Next() {
    if (ops_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Op op = std::move(ops_.front());
    ops_.pop_front();
    op([self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->ops_.clear();
        self->writing_ = false;
        self->streaming_ = false;
        return self->Abort();
      }
      self->Next();
    });
  }

  // Sends data from offset on in pieces; a piece the client does not take
  // within the stall limit ends the connection.
  void Send(std::shared_ptr<const std::string> data, std::size_t from, Done done) {
    std::size_t n = std::min(kWritePiece, data->size() - from);
    if (n == 0) {
      Disarm();
      return done({});
    }
    Arm(options_.read_timeout);
    asio::async_write(socket_, asio::buffer(data->data() + from, n),
                      [self = shared_from_this(), data, from, n, done](beast::error_code ec, std::size_t) {
                        self->Guard([&] {
                          if (self->closed_) return;
                          if (ec) return done(ec);
                          self->Send(data, from + n, done);
                        });
                      });
  }

  void Answer(HttpAnswer a, bool keep_alive) {
    if (closed_) {
      LogRequest(a.status, a.body.size(), a.log_note + (a.log_note.empty() ? "" : " ") + "(client gone)");
      return;
    }
    answering_ = true;
    ++serial_;
    bool body = !HasNoBody(a.status);
    Headers framing;
    if (body) framing.emplace_back("Content-Length", std::to_string(a.body.size()));
    if (!keep_alive) {
      framing.emplace_back("Connection", "close");
    } else if (http10_) {
      framing.emplace_back("Connection", "keep-alive");
    }
    unsigned version = http10_ ? 10 : 11;
    std::string text = HeadText(version, a.status, a.reason, a.headers, framing);
    if (text.empty()) {
      Log(peer_ + " \"" + method_ + " " + target_ + "\": the answer head cannot be sent (" +
          std::to_string(a.headers.size()) + " headers)");
      a = ErrorAnswer(500, "The page's answer headers are larger than this host sends.");
      keep_alive = false;
      text = HeadText(version, 500, {}, a.headers,
                      {{"Content-Length", std::to_string(a.body.size())}, {"Connection", "close"}});
    }
    std::size_t length = a.body.size();
    LogRequest(a.status, length, a.log_note);
    // A short body goes with its head in one write; a long one is not copied.
    bool send_body = body && !a.head_only && !head_only_ && !a.body.empty();
    if (send_body && a.body.size() <= kWritePiece) {
      text += a.body;
      send_body = false;
    }
    Queue([self = shared_from_this(), data = std::make_shared<const std::string>(std::move(text))](Done done) {
      self->Send(data, 0, std::move(done));
    });
    if (send_body) {
      Queue([self = shared_from_this(), data = std::make_shared<const std::string>(std::move(a.body))](Done done) {
        self->Send(data, 0, std::move(done));
      });
    }
    Finish(keep_alive);
  }

  void LogRequest(int status, std::size_t length, const std::string& note) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    Log(peer_ + " \"" + (method_.empty() ? "-" : method_) + " " + (target_.empty() ? "-" : target_) + "\" " +
        std::to_string(status) + " " + std::to_string(length) + " " + std::to_string(ms.count()) + "ms" +
        (note.empty() ? "" : " " + note));
    method_.clear();
    target_.clear();
  }

  // The one deadline: of the request being read, or of the piece of an
  // answer being sent.
  template <class Duration>
  void Arm(Duration d) {
    timer_.expires_after(d);
    timer_.async_wait([self = shared_from_this(), armed = ++armed_](beast::error_code ec) {
      if (ec || armed != self->armed_ || self->closed_) return;
      self->Guard([&] {
        unsigned long long s = static_cast<unsigned long long>(self->options_.read_timeout.count());
        if (self->writing_) {
          Log(self->peer_ + " dropped: its answer was not taken for " + std::to_string(s) + " s");
        } else {
          Log(self->peer_ + " dropped: no complete request within " + std::to_string(s) + " s");
        }
        self->Abort();
      });
    });
  }

  void Disarm() {
    ++armed_;
    timer_.cancel();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    Disarm();
    beast::error_code e;
    socket_.shutdown(tcp::socket::shutdown_send, e);
    socket_.close(e);
    ops_.clear();
    buffer_.clear();
    buffer_.shrink_to_fit();
  }

  // Ends the connection at once: what it still had to send is dropped, and
  // a pending send ends with it.
  void Abort() noexcept {
    if (closed_) return;
    closed_ = true;
    ++armed_;
    try {
      timer_.cancel();
    } catch (...) {
    }
    beast::error_code e;
    socket_.set_option(asio::socket_base::linger(true, 0), e);
    socket_.cancel(e);
    socket_.close(e);
    ops_.clear();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const Options& options_;
  WorkerPool& pool_;
  const Site& site_;
  std::shared_ptr<std::size_t> live_;
  tcp::endpoint remote_, local_;
  std::string peer_ = "-";
  std::string method_, target_;
  bool in_header_ = true;
  bool answering_ = false;  // something of the current answer is queued
  bool keep_alive_ = false;
  bool http10_ = false;
  bool head_only_ = false;
  bool closed_ = false;
  unsigned serial_ = 0;  // of the request being answered
  unsigned armed_ = 0;   // of the deadline that counts
  bool streaming_ = false;
  bool stream_body_ = false;
  bool stream_chunked_ = false;
  bool stream_keep_alive_ = false;
  int stream_status_ = 0;
  std::size_t stream_bytes_ = 0;
  std::deque<Op> ops_;
  bool writing_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Past the connection limit: a short 503, the rest of what the client sends
// read and dropped for a moment so that it sees the answer, then the end.
class Turnaway : public std::enable_shared_from_this<Turnaway> {
 public:
  Turnaway(tcp::socket socket, std::shared_ptr<std::size_t> count)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), count_(std::move(count)) {
    ++*count_;
  }
  ~Turnaway() { --*count_; }
  void Start() {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nServer: vexlo-serve\r\nContent-Type: text/plain\r\n"
        "Content-Length: 45\r\nConnection: close\r\nRetry-After: 1\r\n\r\nThe host has too many connections; try "
        "again.";
    beast::error_code e;
    socket_.non_blocking(true, e);
    socket_.write_some(asio::buffer(kBusy, sizeof kBusy - 1), e);
    socket_.shutdown(tcp::socket::shutdown_send, e);
    timer_.expires_after(std::chrono::seconds(2));
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      beast::error_code e2;
      self->socket_.close(e2);
    });
    Drain();
  }

 private:
  void Drain() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->timer_.cancel();
        beast::error_code e;
        self->socket_.close(e);
        return;
      }
      self->Drain();
    });
  }
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<std::size_t> count_;
  char scratch_[512];
};

class Listener {
 public:
  Listener(asio::io_context& io, tcp::endpoint at, const Options& options, WorkerPool& pool, const Site& site)
      : acceptor_(io),
        options_(options),
        pool_(pool),
        site_(site),
        live_(std::make_shared<std::size_t>(0)),
        turned_away_(std::make_shared<std::size_t>(0)) {
    acceptor_.open(at.protocol());
    // One listener per port: no address reuse on Windows.
    acceptor_.bind(at);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  tcp::endpoint Endpoint() const { return acceptor_.local_endpoint(); }
  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        if (*live_ >= options_.max_connections && *turned_away_ >= kMaxTurnaways) {
          beast::error_code e;
          socket.close(e);
        } else if (*live_ >= options_.max_connections) {
          if (!told_full_)
            Log("connection limit reached (--max-connections " + std::to_string(options_.max_connections) +
                "): new connections get 503");
          told_full_ = true;
          std::make_shared<Turnaway>(std::move(socket), turned_away_)->Start();
        } else {
          told_full_ = false;
          std::make_shared<Connection>(std::move(socket), options_, pool_, site_, live_)->Start();
        }
      }
      Accept();
    });
  }
  void Close() {
    beast::error_code e;
    acceptor_.close(e);
  }

 private:
  tcp::acceptor acceptor_;
  const Options& options_;
  WorkerPool& pool_;
  const Site& site_;
  std::shared_ptr<std::size_t> live_;         // connections alive, shared with them
  std::shared_ptr<std::size_t> turned_away_;  // the same of those being turned away
  bool told_full_ = false;
};

HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleSignal(DWORD) {
  if (g_stop != nullptr) SetEvent(g_stop);
  return TRUE;
}

// The module's answer to DllCanUnloadNow, once every page has released
// what it made.
void CheckModule() {
  HMODULE module = GetModuleHandleW(L"vexlo.dll");
  if (module == nullptr) {
    Log("shutdown: vexlo.dll was not loaded");
    return;
  }
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  if (can_unload == nullptr) {
    Log("shutdown: vexlo.dll has no DllCanUnloadNow");
    return;
  }
  HRESULT hr = can_unload();
  if (hr == S_OK) {
    Log("shutdown: vexlo.dll DllCanUnloadNow S_OK: no module object is alive");
  } else {
    Log("shutdown: vexlo.dll DllCanUnloadNow S_FALSE: module objects are still alive");
  }
}

}  // namespace

int Serve(const Options& options) {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleSignal, TRUE);
  if (options.stop_on_eof) {
    std::thread([] {
      HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
      char buf[256];
      DWORD n = 0;
      while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
      }
      SetEvent(g_stop);
    }).detach();
  }

  Site site;
  site.root = options.root;
  site.Apply(options);
  site.ansi_code_page = platform::SystemAnsiCodePage();
  if (!pages::IsSupportedCodePage(site.ansi_code_page)) site.ansi_code_page = 65001;

  asio::io_context io(1);
  std::optional<Listener> listener;
  WorkerPool pool(site, {options.threads, options.max_abandoned, options.max_queue_bytes});
  try {
    tcp::endpoint at(asio::ip::make_address(options.address), options.port);
    listener.emplace(io, at, options, pool, site);
  } catch (const std::exception& e) {
    // The error's own text, without the source position Asio adds; Wine has
    // no text for a port in use.
    const auto* failed = dynamic_cast<const boost::system::system_error*>(&e);
    std::string why = failed == nullptr                               ? e.what()
                      : failed->code() == asio::error::address_in_use ? "address already in use"
                                                                      : failed->code().message();
    Log("vexlo-serve: cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + why);
    pool.Stop([] {});
    return 1;
  }
  tcp::endpoint bound = listener->Endpoint();
  std::string shown = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  Log("vexlo-serve: listening on http://" + shown + ":" + std::to_string(bound.port()) + "/ (root " +
      ToUtf8(options.root.u16string()) + ", " + std::to_string(options.threads) + " workers, code page " +
      std::to_string(site.ansi_code_page) + ")");
  listener->Accept();
  std::thread network([&io] {
    // A step that throws past its connection's own guard ends that step,
    // not the host.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        Log(std::string("internal error on the network thread: ") + e.what());
      } catch (...) {
        Log("internal error on the network thread");
      }
    }
  });

  WaitForSingleObject(g_stop, INFINITE);
  Log("vexlo-serve: stopping");
  asio::post(io, [&listener] { listener->Close(); });
  int stuck = pool.Stop(CheckModule);
  io.stop();
  network.join();
  if (stuck > 0) {
    Log("vexlo-serve: " + std::to_string(stuck) + " page(s) would not stop; ending the process");
    std::fflush(stderr);
    ExitProcess(1);
  }
  Log("vexlo-serve: stopped");
  return 0;
}

}  // namespace vexlo::server
