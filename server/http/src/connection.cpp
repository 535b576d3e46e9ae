#include "vexlo/server/http/connection.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "framing.h"
#include "immediate_socket.h"
#include "vexlo/pages/pages.h"
#include "vexlo/server/http/error_answer.h"
#include "vexlo/server/http/log.h"

namespace vexlo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// What an idle connection reads into: most requests fit, and thousands of
// idle connections hold little.
constexpr std::size_t kFirstRead = 2 * 1024;
// Once a request is under way, large reads: each socket read is costly
// under Wine, and small ones read a long body a kilobyte at a time.
constexpr std::size_t kReadPiece = 64 * 1024;
// An answer goes out in pieces of this size, each within the stall limit; a
// file is read from disk one piece at a time.
constexpr std::size_t kWritePiece = 64 * 1024;
// Sends completed at once that run what comes next on the same stack; past
// it, what comes next is posted.
constexpr unsigned kMaxInlineSends = 8;

class Connection : public std::enable_shared_from_this<Connection> {
  using Clock = std::chrono::steady_clock;

 public:
  Connection(tcp::socket socket, const HttpLimits& limits, PageRunner& runner, const SiteFiles& files, LiveCount live)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        limits_(limits),
        runner_(runner),
        files_(files),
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
    // Sends are tried at once (Send); the asynchronous reads and writes are
    // not affected by the mode.
    socket_.non_blocking(true, e);
  }
  ~Connection() { --*live_; }

  void Start() {
    Guard([&] { ReadRequest(); });
  }

 private:
  using Done = std::function<void(beast::error_code)>;
  // A step of writing, kept in ops_: it holds the connection by a plain
  // pointer (it runs only from Next, on a live connection), so what is
  // queued when the network stops makes no cycle.
  using Op = std::function<void(Done)>;

  // Runs one step of the connection: nothing it throws leaves it. The
  // request is answered with 500 when nothing of its answer is given yet,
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
      if (!closed_ && answer_ && answer_->Claim()) {
        return Respond(ErrorAnswer(500, "The host failed on this request."), false);
      }
    } catch (...) {
    }
    Abort();
  }

  // The answer of one request as this connection takes it: each event comes
  // back to the connection's strand, where those of an answer no longer
  // current are dropped. It holds the connection only while a runner has
  // it (Keep).
  class Reply final : public Answer {
   public:
    Reply(Connection& connection, unsigned version)
        : Answer(version, connection.limits_.streamQueue),
          connection_(connection.weak_from_this()),
          executor_(connection.socket_.get_executor()) {}

   private:
    void HandOn(Event event) override {
      auto self = connection_.lock();
      if (!self) return;
      asio::post(executor_, [self, answer = shared_from_this(), event = std::move(event)]() mutable {
        self->Guard([&] {
          if (answer == self->answer_) self->OnAnswer(std::move(event));
        });
      });
    }

    std::weak_ptr<Connection> connection_;
    tcp::socket::executor_type executor_;
  };

  // The answer to the request about to be read.
  std::shared_ptr<Answer> NewAnswer(unsigned version) { return std::make_shared<Reply>(*this, version); }

  // An event of the current answer, on the strand.
  void OnAnswer(Answer::Event event) {
    if (auto* whole = std::get_if<HttpAnswer>(&event)) return Respond(std::move(*whole), keepAlive_);
    if (auto* head = std::get_if<AnswerHead>(&event)) return StreamHead(std::move(*head));
    if (auto* piece = std::get_if<Answer::Bytes>(&event)) return StreamPiece(std::move(piece->bytes));
    auto& ending = std::get<Answer::Ending>(event);
    if (ending.cut) return StreamCut(std::move(ending.logNote));
    StreamEnd(std::move(ending.logNote));
  }

  void ReadRequest() {
    framing_.reset();
    parser_.emplace();
    parser_->header_limit(limits_.headerLimit);
    parser_->body_limit(limits_.maxBody);
    framing_.emplace(*parser_, limits_.headerLimit);
    inHeader_ = true;
    headOnly_ = false;
    // Until its head is read, a request is answered as HTTP/1.1.
    answer_ = NewAnswer(11);
    started_ = std::chrono::steady_clock::now();
    // An idle connection keeps no read buffer of its own.
    if (buffer_.size() == 0) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    // One limit for the whole request: a client that dribbles is dropped too.
    Arm(limits_.readTimeout);
    Parse();
  }

  // A refusal of the request being read: the connection ends after it.
  void Refuse(int status, std::string_view why) {
    if (answer_->Claim()) Respond(ErrorAnswer(status, why), false);
  }

  // Parses what is read, reading more while the parser needs it.
  void Parse() {
    while (buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = 0;
      try {
        used = framing_->Put(buffer_.data(), ec);
      } catch (const std::length_error&) {
        // A field longer than the parser keeps (trailers come under the
        // body limit, not the header limit).
        return Refuse(431, "A field of the request is larger than this host accepts.");
      } catch (const std::exception& e) {
        Log(peer_ + " malformed request: " + e.what());
        return Refuse(400, "Malformed request.");
      }
      buffer_.consume(used);
      if (const auto& refused = framing_->refusal()) return Refuse(refused->status, refused->why);
      if (ec == http::error::need_more) break;
      if (ec) return OnReadError(ec);
      if (inHeader_ && parser_->is_header_done()) {
        inHeader_ = false;
        if (!OnHeader()) return;
      }
      if (parser_->is_done()) return OnRequest();
      if (used == 0) break;
    }
    // A read pending since the last page is the one that reads on.
    if (watching_) return;
    std::size_t room = parser_->got_some() ? kReadPiece : kFirstRead;
    socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->Guard([&] {
        if (self->closed_) return;
        if (ec) return self->OnReadError(ec);
        self->buffer_.commit(n);
        self->Parse();
      });
    });
  }

  // A request that could not be read: the connection closed when the client
  // went away, else answered with the status of what was wrong, then closed.
  void OnReadError(beast::error_code ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
        ec == asio::error::operation_aborted || ec == http::error::end_of_stream) {
      return Close();
    }
    if (ec == http::error::header_limit) {
      // The parser takes the request line once it has all of it: without
      // one, the line itself is too long.
      if (parser_->get().target().empty()) return Refuse(414, "The request line is longer than this host accepts.");
      return Refuse(431, "The request's headers are larger than this host accepts.");
    }
    if (ec == http::error::body_limit) return Refuse(413, "The request body is larger than this host accepts.");
    return Refuse(400, "Malformed request: " + ec.message());
  }

  // Checks the framing of a request whose head is read; false when it is
  // answered already.
  bool OnHeader() {
    auto& req = parser_->get();
    answer_ = NewAnswer(req.version() == 10 ? 10 : 11);
    // Decided here, once: every answer to a HEAD request, the connection's
    // own refusals too, is its head alone.
    headOnly_ = req.method() == http::verb::head;
    if (auto head = CheckHead(*parser_); !head.ok()) {
      Refuse(head.error().status, head.error().why);
      return false;
    }
    if (auto length = parser_->content_length(); length && *length > limits_.maxBody) {
      Refuse(413, "The request body is larger than this host accepts.");
      return false;
    }
    // An HTTP/1.0 client does not wait for a 100: it gets none.
    if (req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue") && !parser_->is_done()) {
      Queue([self = this](Done done) {
        self->Send(std::make_shared<const std::string>("HTTP/1.1 100 Continue\r\n\r\n"), 0, std::move(done));
      });
      // The request's own limit again, while the body is still to come: a
      // body sent with the head may be read, and its page running, already.
      Queue([self = this](Done done) {
        self->writing_ = false;
        if (self->parser_ && !self->parser_->is_done()) {
          self->Arm(std::chrono::duration_cast<std::chrono::milliseconds>(
              self->limits_.readTimeout - (std::chrono::steady_clock::now() - self->started_)));
        }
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
    r.version = answer_->version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    if (peer_ != "-") {
      r.remoteAddr = remote_.address().to_string();
      r.remotePort = remote_.port();
      r.localAddr = local_.address().to_string();
      r.localPort = local_.port();
    }
    method_ = r.method;
    target_ = r.target;
    keepAlive_ = KeepsConnection(req);
    framing_.reset();
    parser_.reset();
    if (auto origin = ToOriginForm(r); !origin.ok()) return Refuse(origin.error().status, origin.error().why);
    if (r.target.empty() || r.target[0] != '/') {
      return Refuse(400, "The request target must be a path starting with '/'.");
    }
    Route route = RouteRequest(files_, r);
    if (route.kind == Route::Kind::kAnswer) {
      if (answer_->Claim()) Respond(std::move(route.answer), keepAlive_);
      return;
    }
    if (route.kind == Route::Kind::kFile) {
      if (answer_->Claim()) SendFile(std::move(route));
      return;
    }
    answer_->Keep(shared_from_this());
    auto queued = runner_.Submit(std::move(r), std::move(route.page), answer_);
    if (queued == PageRunner::Queued::kNoWorker) {
      Refuse(503, "Every page worker is held by a page that would not stop; try again later.");
    } else if (queued != PageRunner::Queued::kYes) {
      Refuse(503, "The host is busy; try again shortly.");
    } else {
      Watch();
    }
  }

  // While a page works on the request and its answer is written, a read
  // stays pending: a client that leaves is seen at once (its queued page
  // is not run, a streaming page ends, Response.IsClientConnected says so),
  // and what it sends meanwhile is kept for its next request, up to a
  // piece. The read goes into a buffer of its own: the request buffer may
  // be consumed and moved meanwhile.
  void Watch() {
    if (watching_ || closed_ || buffer_.size() >= kReadPiece) return;
    if (!peek_) peek_ = std::make_unique<char[]>(kFirstRead);
    watching_ = true;
    socket_.async_read_some(asio::buffer(peek_.get(), kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->Guard([&] { self->OnWatched(ec, n); });
                            });
  }

  void OnWatched(beast::error_code ec, std::size_t n) {
    watching_ = false;
    if (closed_) return;
    if (n > 0) {
      auto room = buffer_.prepare(n);
      std::memcpy(room.data(), peek_.get(), n);
      buffer_.commit(n);
    }
    // The connection reads its next request again: this was its read.
    if (parser_) {
      if (ec) return OnReadError(ec);
      return Parse();
    }
    if (ec) {
      endedBy_ = "the client had gone";
      return Abort();
    }
    Watch();
  }

  // The framing fields of an answer with no length known ahead or with one.
  Headers Framing(bool keep, std::optional<std::uint64_t> length, bool chunked) const {
    Headers framing;
    if (length) framing.emplace_back("Content-Length", std::to_string(*length));
    if (chunked) framing.emplace_back("Transfer-Encoding", "chunked");
    if (!keep) {
      framing.emplace_back("Connection", "close");
    } else if (answer_->version() == 10) {
      framing.emplace_back("Connection", "keep-alive");
    }
    return framing;
  }

  // A static file: its head, then the file read one piece at a time, each
  // piece read only once the last one is sent.
  void SendFile(Route route) {
    HttpAnswer& a = route.answer;
    std::string head = HeadText(answer_->version(), a, Framing(keepAlive_, route.size, false));
    // Named for the line of a file cut short: the request's line is written now.
    std::string name = method_ + " " + target_;
    LogRequest(a.status, static_cast<std::size_t>(route.size), a.logNote);
    std::uint64_t left = headOnly_ ? 0 : route.size;
    if (left > 0) {
      // The head and the file's first piece go out in one send: each send is
      // three calls into the Wine server.
      std::size_t first = head.size() < kWritePiece ? kWritePiece - head.size() : 0;
      first = static_cast<std::size_t>(std::min<std::uint64_t>(left, first));
      std::size_t at = head.size();
      head.resize(at + first);
      if (!ReadPiece(*route.file, head.data() + at, first, left, name)) return Abort();
      left -= first;
    }
    SendText(std::move(head));
    if (left > 0) {
      auto file = std::shared_ptr<std::istream>(std::move(route.file));
      Queue([self = this, file, left, name = std::move(name)](Done done) {
        self->SendFilePieces(file, left, name, std::move(done));
      });
    }
    Finish(keepAlive_);
  }

  // Reads n bytes of the file into to; false, with the line of the cut
  // logged, when the file is shorter than its length said (left: the bytes
  // of it not sent yet).
  bool ReadPiece(std::istream& file, char* to, std::size_t n, std::uint64_t left, const std::string& name) {
    file.read(to, static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(file.gcount()) == n) return true;
    Log(peer_ + " \"" + LogQuote(name) + "\" cut: the file changed while it was sent (" + std::to_string(left) +
        " bytes not sent)");
    return false;
  }

  void SendFilePieces(std::shared_ptr<std::istream> file, std::uint64_t left, const std::string& name, Done done) {
    if (left == 0) return done({});
    auto piece =
        std::make_shared<std::string>(static_cast<std::size_t>(std::min<std::uint64_t>(left, kWritePiece)), '\0');
    // Shorter than its length said: the answer cannot be finished.
    if (!ReadPiece(*file, piece->data(), piece->size(), left, name)) return done(asio::error::broken_pipe);
    Send(piece, 0, [self = shared_from_this(), file, left = left - piece->size(), name, done](beast::error_code ec) {
      if (ec) return done(ec);
      self->SendFilePieces(file, left, name, done);
    });
  }

  // An answer in parts: chunked for HTTP/1.1 (the connection may go on),
  // the bytes as they come and then the end of the connection for HTTP/1.0.
  void StreamHead(AnswerHead head) {
    if (closed_) return;
    stream_ = Stream{};
    stream_.status = head.status;
    stream_.body = !headOnly_ && !pages::StatusHasNoBody(head.status);
    stream_.chunked = stream_.body && answer_->version() != 10;
    // Without a length, only chunks let the connection go on after the body.
    stream_.keepAlive = keepAlive_ && (stream_.chunked || !stream_.body);
    std::string text = HeadText(answer_->version(), head, Framing(stream_.keepAlive, std::nullopt, stream_.chunked));
    if (text.empty()) {
      // Nothing of it is sent yet: the client gets a plain 500 and nothing
      // more of the page's answer.
      Log(peer_ + " \"" + LogQuote(method_) + " " + LogQuote(target_) + "\": the page's answer head cannot be sent");
      answer_->Drop();
      answer_ = NewAnswer(answer_->version());
      answer_->Claim();
      return Respond(ErrorAnswer(500, "The page's answer headers are larger than this host sends."), false);
    }
    SendText(std::move(text));
  }

  // Each piece counts against the stream's bound until it is written: the
  // page waits while the client has more than that to take.
  void StreamPiece(std::string bytes) {
    std::size_t n = bytes.size();
    if (!stream_.body || closed_) return answer_->Sent(n);
    stream_.bytes += n;
    if (stream_.chunked) {
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      bytes.insert(0, size);
      bytes += "\r\n";
    }
    Queue([self = this, answer = std::weak_ptr<Answer>(answer_), n,
           data = std::make_shared<const std::string>(std::move(bytes))](Done done) {
      self->Send(data, 0, [answer, n, done](beast::error_code ec) {
        if (auto a = answer.lock()) a->Sent(n);
        done(ec);
      });
    });
  }

  void StreamEnd(std::string note) {
    if (closed_) {
      LogRequest(stream_.status, stream_.bytes,
                 "streamed" + (note.empty() ? "" : " " + note) + " (cut: " + endedBy_ + ")");
      return;
    }
    LogRequest(stream_.status, stream_.bytes, "streamed" + (note.empty() ? "" : " " + note));
    if (stream_.chunked) SendText("0\r\n\r\n");
    Finish(stream_.keepAlive);
  }

  // What is queued still goes out, then the connection ends without the
  // answer's end, so the client sees it cut.
  void StreamCut(std::string note) {
    LogRequest(stream_.status, stream_.bytes, "streamed" + (note.empty() ? "" : " " + note) + " (cut)");
    Queue([self = this](Done) {
      self->writing_ = false;
      self->Close();
    });
  }

  void SendText(std::string text) {
    Queue([self = this, data = std::make_shared<const std::string>(std::move(text))](Done done) {
      self->Send(data, 0, std::move(done));
    });
  }

  // After what is queued: the next request, or the end of the connection.
  void Finish(bool keep) {
    Queue([self = this, keep](Done) {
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
        self->endedBy_ = "the client had gone";
        return self->Abort();
      }
      self->Next();
    });
  }

  // Sends data from offset on in pieces; a piece the client does not take
  // within the stall limit ends the connection. What the socket takes at
  // once is sent at once, without a completion to take (under Wine taking
  // one costs one to three calls into the Wine server); the rest is sent
  // asynchronously.
  void Send(std::shared_ptr<const std::string> data, std::size_t from, Done done) {
    if (from < data->size()) {
      beast::error_code ec;
      from += socket_.write_some(asio::buffer(data->data() + from, data->size() - from), ec);
      if (ec && ec != asio::error::would_block) return done(ec);
    }
    std::size_t n = std::min(kWritePiece, data->size() - from);
    if (n == 0) {
      Disarm();
      // Sent at once: what comes next runs now, but not ever deeper (a large
      // file's pieces may all go at once).
      if (inlineDepth_ >= kMaxInlineSends) {
        return asio::post(socket_.get_executor(), [self = shared_from_this(), done] {
          self->Guard([&] {
            if (!self->closed_) done({});
          });
        });
      }
      ++inlineDepth_;
      done({});
      --inlineDepth_;
      return;
    }
    Arm(limits_.readTimeout);
    asio::async_write(socket_, asio::buffer(data->data() + from, n),
                      [self = shared_from_this(), data, from, n, done](beast::error_code ec, std::size_t) {
                        self->Guard([&] {
                          if (self->closed_) return;
                          if (ec) return done(ec);
                          self->Send(data, from + n, done);
                        });
                      });
  }

  // A whole answer, given by the connection itself or by the runner.
  void Respond(HttpAnswer a, bool keepAlive) {
    if (closed_) {
      LogRequest(a.status, 0, a.logNote + (a.logNote.empty() ? "" : " ") + "(not sent: " + endedBy_ + ")");
      return;
    }
    bool body = !pages::StatusHasNoBody(a.status);
    unsigned version = answer_->version();
    std::optional<std::uint64_t> length;
    if (body) length = a.body.size();
    std::string text = HeadText(version, a, Framing(keepAlive, length, false));
    if (text.empty()) {
      Log(peer_ + " \"" + LogQuote(method_) + " " + LogQuote(target_) + "\": the answer head cannot be sent (" +
          std::to_string(a.headers.size()) + " headers)");
      a = ErrorAnswer(500, "The page's answer headers are larger than this host sends.");
      keepAlive = false;
      text = HeadText(version, a, Framing(false, a.body.size(), false));
    }
    LogRequest(a.status, a.body.size(), a.logNote);
    // A short body goes with its head in one write; a long one is not copied.
    bool sendBody = body && !headOnly_ && !a.body.empty();
    if (sendBody && a.body.size() <= kWritePiece) {
      text += a.body;
      sendBody = false;
    }
    SendText(std::move(text));
    if (sendBody) SendText(std::move(a.body));
    Finish(keepAlive);
  }

  void LogRequest(int status, std::size_t length, const std::string& note) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    // A request line may be 32 KiB: what the line quotes of it is bounded.
    Log(peer_ + " \"" + (method_.empty() ? "-" : LogQuote(method_)) + " " +
        (target_.empty() ? "-" : LogQuote(target_)) + "\" " + std::to_string(status) + " " + std::to_string(length) +
        " " + std::to_string(ms.count()) + "ms" + (note.empty() ? "" : " " + note));
    method_.clear();
    target_.clear();
  }

  // The one deadline: of the request being read, or of the piece of an
  // answer being sent. Setting it moves a time and nothing more while the
  // timer already waits no later than it: a timer that ends before the
  // deadline waits again, so a request on a kept connection re-arms nothing
  // (each timer operation costs calls into the Wine server).
  void Arm(std::chrono::milliseconds d) {
    deadline_ = Clock::now() + d;
    if (!waiting_ || timer_.expiry() > deadline_) Wait();
  }

  void Disarm() { deadline_ = Clock::time_point::max(); }

  void Wait() {
    // A wait still pending ends as aborted, and its handler finds another turn.
    timer_.expires_at(deadline_);
    waiting_ = true;
    timer_.async_wait([self = shared_from_this(), turn = ++armed_](beast::error_code ec) {
      if (turn != self->armed_) return;
      self->waiting_ = false;
      if (ec || self->closed_ || self->deadline_ == Clock::time_point::max()) return;
      self->Guard([&] {
        if (Clock::now() < self->deadline_) return self->Wait();
        auto ms = self->limits_.readTimeout.count();
        std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
        if (self->writing_) {
          Log(self->peer_ + " dropped: its answer was not taken for " + limit);
          self->endedBy_ = "not taken for " + limit;
        } else {
          Log(self->peer_ + " dropped: no complete request within " + limit);
        }
        self->Abort();
      });
    });
  }

  void StopTimer() noexcept {
    deadline_ = Clock::time_point::max();
    try {
      timer_.cancel();
    } catch (...) {
    }
  }

  // Both ends tell the answer, so that a page streaming to it, or waiting
  // in the queue, learns that nothing more reaches the client.
  void Close() {
    if (closed_) return;
    closed_ = true;
    if (answer_) answer_->Gone();
    StopTimer();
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
    if (answer_) answer_->Gone();
    StopTimer();
    beast::error_code e;
    socket_.set_option(asio::socket_base::linger(true, 0), e);
    socket_.cancel(e);
    socket_.close(e);
    ops_.clear();
  }

  // How the streamed answer of the current request is written.
  struct Stream {
    int status = 0;
    std::size_t bytes = 0;
    bool body = false;
    bool chunked = false;
    bool keepAlive = false;
  };

  ImmediateSocket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<RequestFraming> framing_;  // beside parser_, made and let go with it
  const HttpLimits& limits_;
  PageRunner& runner_;
  const SiteFiles& files_;
  LiveCount live_;
  tcp::endpoint remote_, local_;
  std::string peer_ = "-";
  std::string method_, target_;
  bool inHeader_ = true;
  bool keepAlive_ = false;
  bool headOnly_ = false;  // the request being answered is HEAD
  bool closed_ = false;
  std::string endedBy_ = "the connection had ended";  // why, for an answer it could not send
  bool watching_ = false;                             // a read is pending while a page answers
  std::unique_ptr<char[]> peek_;                      // what that read reads into
  std::shared_ptr<Answer> answer_;                    // of the request being read or answered
  Stream stream_;
  std::deque<Op> ops_;
  bool writing_ = false;
  Clock::time_point started_;
  Clock::time_point deadline_ = Clock::time_point::max();  // none while a page runs
  bool waiting_ = false;                                   // a wait of the timer is pending
  unsigned armed_ = 0;                                     // the timer's current wait
  unsigned inlineDepth_ = 0;                               // sends completed at once, each running the next
};

}  // namespace

void StartConnection(tcp::socket socket, const HttpLimits& limits, PageRunner& runner, const SiteFiles& files,
                     LiveCount live) {
  std::make_shared<Connection>(std::move(socket), limits, runner, files, std::move(live))->Start();
}

}  // namespace vexlo::server
