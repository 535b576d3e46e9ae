#include "vexlo/server/http/connection.h"

#include <boost/asio.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "framing.h"
#include "immediate_socket.h"
#include "vexlo/pages/pages.h"
#include "vexlo/server/http/error_answer.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/http/memory_connection.h"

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

// What a connection needs of its stream beyond reading and writing, one
// specialization per stream type: the two ends' addresses (none when the
// stream has none, or its client is gone already), what is set on it at the
// start, and its two ways of ending.
template <class Socket>
struct StreamTraits;

template <>
struct StreamTraits<ImmediateSocket> {
  static std::optional<std::pair<tcp::endpoint, tcp::endpoint>> Ends(tcp::socket& socket) {
    beast::error_code e;
    auto remote = socket.remote_endpoint(e);
    if (e) return std::nullopt;
    auto local = socket.local_endpoint(e);
    return std::pair{remote, local};
  }
  // An answer's head and body go out as separate writes: without this the
  // body waits for the client's delayed acknowledgement of the head.
  // Sends are tried at once (Send); the asynchronous reads and writes are
  // not affected by the mode.
  static void Prepare(tcp::socket& socket) {
    beast::error_code e;
    socket.set_option(tcp::no_delay(true), e);
    socket.non_blocking(true, e);
  }
  // The client reads to the end of what was sent.
  static void Close(tcp::socket& socket) {
    beast::error_code e;
    socket.shutdown(tcp::socket::shutdown_send, e);
    socket.close(e);
  }
  // What is still unsent is dropped: the client sees a reset.
  static void Abort(tcp::socket& socket) noexcept {
    beast::error_code e;
    socket.set_option(asio::socket_base::linger(true, 0), e);
    socket.cancel(e);
    socket.close(e);
  }
};

// One end of a pair in memory: no addresses, nothing to set, and closing
// it lets the other end read what was written, then the end.
template <>
struct StreamTraits<beast::test::stream> {
  static std::optional<std::pair<tcp::endpoint, tcp::endpoint>> Ends(beast::test::stream&) { return std::nullopt; }
  static void Prepare(beast::test::stream&) {}
  static void Close(beast::test::stream& stream) { stream.close(); }
  static void Abort(beast::test::stream& stream) noexcept { stream.close(); }
};

// One client's connection over Socket (a TCP socket, or one end of a pair
// of streams in memory), on its executor.
template <class Socket>
class Connection : public std::enable_shared_from_this<Connection<Socket>> {
  using Clock = std::chrono::steady_clock;
  using Traits = StreamTraits<Socket>;
  using std::enable_shared_from_this<Connection>::shared_from_this;
  using std::enable_shared_from_this<Connection>::weak_from_this;

 public:
  Connection(Socket socket, const HttpLimits& limits, PageRunner& runner, const SiteFiles& files, LiveCount live)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        limits_(limits),
        runner_(runner),
        files_(files),
        live_(std::move(live)) {
    ++*live_;
    // The ends are taken once: a socket closed by the client has none.
    if (auto ends = Traits::Ends(socket_)) {
      remote_ = ends->first;
      local_ = ends->second;
      peer_ = remote_.address().to_string() + ":" + std::to_string(remote_.port());
    }
    Traits::Prepare(socket_);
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

  // A whole answer as it is written: its head, with its body when short,
  // and a long body apart (it is not copied).
  struct Composed {
    std::string text;
    std::string body;
    bool keep = false;
  };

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
      if (!self || self->HandBack(*this, event)) return;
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

  // The hand-back. While a page runs and nothing else is to be written,
  // its worker sends a whole answer itself, from its own thread, when the
  // socket takes all of it at once (a send that would wait is never tried
  // there): posting the answer to the strand cost a completion, the network
  // thread's wait and its waking, four calls into the Wine server. The
  // network side learns of it when the read watching the client ends (the
  // next request's read) or the timer's wait does; so the slot is open only
  // while that read is pending. What could not be sent at once, a long
  // body, an answer that closes the connection, a streamed answer, and an
  // answer whose next request is read already go to the strand.
  //
  // The slot's mutex is the handshake: while it is open the strand changes
  // nothing that composing the answer reads (the request's facts, answer_,
  // writing_), and it closes or cancels the socket only under the mutex,
  // which the worker holds for its whole send. Lock order: the answer's
  // lock, then the slot's; the strand never holds the slot's while it takes
  // the answer's.
  enum class Slot { kShut, kOpen, kSent };
  enum class Taken { kNone, kRunning, kSent };

  // On the strand: lets the worker answering the current request send it.
  void OpenHandback() {
    std::lock_guard lock(handbackMutex_);
    slot_ = Slot::kOpen;
    slotAnswer_ = answer_.get();
    slotOpen_ = true;
  }

  // On the strand: what became of an open slot. kSent: the worker sent the
  // whole answer (the slot is then shut); kRunning: the page still runs
  // (the slot is shut when shut is set); kNone: no slot, or the worker
  // handed its answer to the strand.
  Taken TakeHandback(bool shut) {
    if (!slotOpen_) return Taken::kNone;
    std::lock_guard lock(handbackMutex_);
    if (slot_ == Slot::kOpen && !shut) return Taken::kRunning;
    Taken taken = slot_ == Slot::kSent ? Taken::kSent : slot_ == Slot::kOpen ? Taken::kRunning : Taken::kNone;
    slot_ = Slot::kShut;
    slotAnswer_ = nullptr;
    slotOpen_ = false;
    return taken;
  }

  // On the strand, once the worker has sent the whole answer: the
  // connection goes on as after any kept answer, its idle limit running
  // from the send. The read still pending, if any, reads the next request.
  void AfterHandback() {
    method_.clear();
    target_.clear();
    BeginRequest(sentAt_);
  }

  // On the worker, with the answer's lock held: true when the event is
  // dealt with here (sent whole, or the rest posted to the strand). Errors:
  // none (a failed send is posted, and ends the connection there).
  bool HandBack(const Answer& answer, Answer::Event& event) {
    std::unique_lock lock(handbackMutex_);
    if (slot_ != Slot::kOpen || slotAnswer_ != &answer) return false;
    auto* whole = std::get_if<HttpAnswer>(&event);
    if (!whole) {
      // A stream goes through the strand, in order, from its head on.
      slot_ = Slot::kShut;
      return false;
    }
    Composed out = Compose(std::move(*whole), keepAlive_);
    beast::error_code ec;
    std::size_t sent = socket_.write_some(asio::buffer(out.text), ec);
    if (ec) sent = 0;
    if (!ec && sent == out.text.size() && out.body.empty() && out.keep) {
      slot_ = Slot::kSent;
      sentAt_ = Clock::now();
      return true;
    }
    slot_ = Slot::kShut;
    lock.unlock();
    asio::post(socket_.get_executor(), [self = shared_from_this(), out = std::move(out), sent, ec]() mutable {
      self->Guard([&] { self->SendRest(std::move(out), sent, ec); });
    });
    return true;
  }

  // On the strand: the part of a composed answer the worker could not send.
  void SendRest(Composed out, std::size_t sent, beast::error_code ec) {
    method_.clear();
    target_.clear();
    if (closed_) return;
    if (ec && ec != asio::error::would_block) {
      endedBy_ = "the client had gone";
      return Abort();
    }
    auto text = std::make_shared<const std::string>(std::move(out.text));
    Queue([self = this, text, sent](Done done) { self->Send(text, sent, std::move(done)); });
    if (!out.body.empty()) SendText(std::move(out.body));
    Finish(out.keep);
  }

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
    BeginRequest(Clock::now());
    Parse();
  }

  // Makes ready to read a request, its limit running from since.
  void BeginRequest(Clock::time_point since) {
    framing_.reset();
    parser_.emplace();
    parser_->header_limit(limits_.headerLimit);
    parser_->body_limit(limits_.maxBody);
    framing_.emplace(*parser_, limits_.headerLimit);
    inHeader_ = true;
    headOnly_ = false;
    // Until its head is read, a request is answered as HTTP/1.1.
    answer_ = NewAnswer(11);
    started_ = since;
    // An idle connection keeps no read buffer of its own.
    if (buffer_.size() == 0) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
    // One limit for the whole request: a client that dribbles is dropped too.
    ArmAt(since + limits_.readTimeout);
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
    if (clientEnded_) return Close();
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
      SendText("HTTP/1.1 100 Continue\r\n\r\n");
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
    // The read that watches the client is started first: it is how the
    // network side learns of an answer its worker sent itself.
    Watch();
    // Not with the next request read already: the strand must parse it
    // once the answer is out, so it is told of the answer.
    if (watching_ && !writing_ && ops_.empty() && buffer_.size() == 0) OpenHandback();
    auto queued = runner_.Submit(std::move(r), std::move(route.page), answer_);
    if (queued == PageRunner::Queued::kYes) return;
    // Not queued: nothing will answer it but the connection.
    TakeHandback(true);
    if (queued == PageRunner::Queued::kNoWorker) {
      Refuse(503, "Every page worker is held by a page that would not stop; try again later.");
    } else {
      Refuse(503, "The host is busy; try again shortly.");
    }
  }

  // While a page works on the request and its answer is written, a read
  // stays pending: a client that leaves is seen at once (its queued page
  // is not run, a streaming page ends, Response.IsClientConnected says so),
  // and what it sends meanwhile is kept for its next request, up to a
  // piece. The read goes into a buffer of its own: the request buffer may
  // be consumed and moved meanwhile.
  void Watch() {
    // Once the client has ended its side, a read would only see that end
    // again and take the client for gone.
    if (watching_ || closed_ || clientEnded_ || buffer_.size() >= kReadPiece) return;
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
    // The worker sent its answer itself: this read is the next request's.
    if (!parser_ && TakeHandback(false) == Taken::kSent) {
      AfterHandback();
      // Requests kept during the page are still answered after the end.
      if (ec == asio::error::eof && buffer_.size() > 0) {
        clientEnded_ = true;
        return Parse();
      }
    }
    // The connection reads its next request again: this was its read.
    if (parser_) {
      if (ec) return OnReadError(ec);
      return Parse();
    }
    if (ec) {
      // The end of what the client sends, after requests still to be read:
      // they are answered in turn, then the connection ends (a read after
      // the end need not see it again: Asio's reactor waits for the next
      // event of the socket).
      if (ec == asio::error::eof && buffer_.size() > 0) {
        clientEnded_ = true;
        return Unwatched();
      }
      endedBy_ = "the client had gone";
      return Abort();
    }
    // The next request has begun: the strand parses it after the answer.
    if (buffer_.size() > 0 && TakeHandback(true) == Taken::kSent) {
      AfterHandback();
      return Parse();
    }
    Watch();
    if (!watching_) Unwatched();
  }

  // No read watches the client any more while the page runs: its worker
  // can no longer send the answer itself, as nothing would learn of it.
  void Unwatched() {
    if (TakeHandback(true) != Taken::kSent) return;
    AfterHandback();
    Parse();
  }

  // The framing fields of an answer with no length known ahead or with one.
  // Set here, not by a Beast message's prepare_payload and keep_alive: the
  // head is written by HeadText (see there why), not by Beast's serializer.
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
    // Framed by hand, not by http::make_chunk: a chunk then goes through Send
    // as any text does, in pieces each under the stall limit, where
    // make_chunk's buffers would go in one write under one deadline; the
    // copy it costs is small beside the send.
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
    // What the strand writes, the worker must not (a worker that has given
    // its answer to the strand has shut the slot already).
    if (slotOpen_) TakeHandback(true);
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
    Composed out = Compose(std::move(a), keepAlive);
    method_.clear();
    target_.clear();
    SendText(std::move(out.text));
    if (!out.body.empty()) SendText(std::move(out.body));
    Finish(out.keep);
  }

  // Composes a whole answer and logs its line. It reads only what stays as
  // it is while a page runs, so a worker may call it with the slot open.
  Composed Compose(HttpAnswer a, bool keepAlive) const {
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
    Log(RequestLine(a.status, a.body.size(), a.logNote));
    Composed out{std::move(text), {}, keepAlive};
    // A short body goes with its head in one write; a long one is not copied.
    if (body && !headOnly_ && !a.body.empty()) {
      if (a.body.size() <= kWritePiece) {
        out.text += a.body;
      } else {
        out.body = std::move(a.body);
      }
    }
    return out;
  }

  void LogRequest(int status, std::size_t length, const std::string& note) {
    Log(RequestLine(status, length, note));
    method_.clear();
    target_.clear();
  }

  std::string RequestLine(int status, std::size_t length, const std::string& note) const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    // A request line may be 32 KiB: what the line quotes of it is bounded.
    return peer_ + " \"" + (method_.empty() ? "-" : LogQuote(method_)) + " " +
           (target_.empty() ? "-" : LogQuote(target_)) + "\" " + std::to_string(status) + " " + std::to_string(length) +
           " " + std::to_string(ms.count()) + "ms" + (note.empty() ? "" : " " + note);
  }

  // The one deadline: of the request being read, or of the piece of an
  // answer being sent. Setting it moves a time and nothing more while the
  // timer already waits no later than it: a timer that ends before the
  // deadline waits again, so a request on a kept connection re-arms nothing
  // (each timer operation costs calls into the Wine server). Hence not
  // beast::tcp_stream's expires_after, which sets and cancels its timer for
  // every read and write: this one timer took a page request from 49 to 35
  // Wine server calls (bench/README.md).
  void Arm(std::chrono::milliseconds d) { ArmAt(Clock::now() + d); }

  void ArmAt(Clock::time_point deadline) {
    deadline_ = deadline;
    if (!waiting_ || timer_.expiry() > deadline_) Wait(deadline_);
  }

  void Disarm() { deadline_ = Clock::time_point::max(); }

  void Wait(Clock::time_point at) {
    // A wait still pending ends as aborted, and its handler finds another turn.
    timer_.expires_at(at);
    waiting_ = true;
    timer_.async_wait([self = shared_from_this(), turn = ++armed_](beast::error_code ec) {
      if (turn != self->armed_) return;
      self->waiting_ = false;
      if (ec || self->closed_) return;
      self->Guard([&] {
        // An answer its worker sent: the idle limit runs from then.
        if (!self->parser_ && self->TakeHandback(false) == Taken::kSent) {
          self->AfterHandback();
          return self->Parse();
        }
        if (self->deadline_ == Clock::time_point::max()) {
          // While the slot is open a wait stays pending, so that the idle
          // limit after the worker's send is kept even if no read ends.
          if (self->slotOpen_) self->Wait(Clock::now() + self->limits_.readTimeout);
          return;
        }
        if (Clock::now() < self->deadline_) return self->Wait(self->deadline_);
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

  // Ends the connection: Close lets the client read to the end of what was
  // sent; Abort ends it at once, dropping what it still had to send (a
  // pending send ends with it). Both ends tell the answer, so that a page
  // streaming to it, or waiting in the queue, learns that nothing more
  // reaches the client.
  void Close() noexcept { Shut(false); }
  void Abort() noexcept { Shut(true); }

  void Shut(bool atOnce) noexcept {
    if (closed_) return;
    closed_ = true;
    if (answer_) answer_->Gone();
    StopTimer();
    {
      std::lock_guard lock(handbackMutex_);
      slot_ = Slot::kShut;
      slotOpen_ = false;
      if (atOnce) {
        Traits::Abort(socket_);
      } else {
        Traits::Close(socket_);
      }
    }
    ops_.clear();
    if (!atOnce) {
      buffer_.clear();
      buffer_.shrink_to_fit();
    }
  }

  // How the streamed answer of the current request is written.
  struct Stream {
    int status = 0;
    std::size_t bytes = 0;
    bool body = false;
    bool chunked = false;
    bool keepAlive = false;
  };

  Socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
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
  bool clientEnded_ = false;                          // that read saw the end of what the client sends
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
  // The hand-back's slot (see OpenHandback): slot_, slotAnswer_ and sentAt_
  // under handbackMutex_; slotOpen_ is the strand's own: it opened the slot
  // and has not taken it back.
  std::mutex handbackMutex_;
  Slot slot_ = Slot::kShut;
  const Answer* slotAnswer_ = nullptr;
  Clock::time_point sentAt_;
  bool slotOpen_ = false;
};

}  // namespace

void StartConnection(tcp::socket socket, const HttpLimits& limits, PageRunner& runner, const SiteFiles& files,
                     LiveCount live) {
  std::make_shared<Connection<ImmediateSocket>>(ImmediateSocket(std::move(socket)), limits, runner, files,
                                                std::move(live))
      ->Start();
}

void StartConnection(beast::test::stream stream, const HttpLimits& limits, PageRunner& runner, const SiteFiles& files,
                     LiveCount live) {
  std::make_shared<Connection<beast::test::stream>>(std::move(stream), limits, runner, files, std::move(live))->Start();
}

}  // namespace vexlo::server
