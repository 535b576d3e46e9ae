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
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr auto kWriteTimeout = std::chrono::seconds(60);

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

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const Options& options, WorkerPool& pool)
      : stream_(std::move(socket)), options_(options), pool_(pool) {
    // Room for large reads: each socket read is costly under Wine, and a
    // buffer that starts small reads a long body a kilobyte at a time.
    buffer_.reserve(kReadBuffer);
  }

  void Start() { ReadHeader(); }

 private:
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(options_.max_body);
    started_ = std::chrono::steady_clock::now();
    // One limit for the whole request: a client that dribbles is dropped too.
    stream_.expires_after(options_.read_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Refuse(ec);
    auto& req = parser_->get();
    if (auto length = parser_->content_length(); length && *length > options_.max_body) {
      return Answer(ErrorAnswer(413, "The request body is larger than this host accepts."), false);
    }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec2, std::size_t) {
        if (ec2) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  // A request that could not be read: dropped when the client went quiet or
  // away, else answered with the status of what was wrong, then closed.
  void Refuse(beast::error_code ec) {
    if (ec == beast::error::timeout) {
      Log(Peer() + " dropped: no complete request within " + std::to_string(options_.read_timeout.count()) + " s");
      return Close();
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted) {
      return Close();
    }
    if (ec == http::error::header_limit) {
      return Answer(ErrorAnswer(431, "The request's headers are larger than this host accepts."), false);
    }
    if (ec == http::error::body_limit) {
      return Answer(ErrorAnswer(413, "The request body is larger than this host accepts."), false);
    }
    return Answer(ErrorAnswer(400, "Malformed request: " + ec.message()), false);
  }

  void OnBody(beast::error_code ec) {
    if (ec) return Refuse(ec);
    auto& req = parser_->get();
    HttpRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.version = req.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    beast::error_code e;
    auto remote = stream_.socket().remote_endpoint(e);
    if (!e) {
      r.remote_addr = remote.address().to_string();
      r.remote_port = remote.port();
    }
    auto local = stream_.socket().local_endpoint(e);
    if (!e) {
      r.local_addr = local.address().to_string();
      r.local_port = local.port();
    }
    if (r.target.empty() || r.target[0] != '/') {
      return Answer(ErrorAnswer(400, "The request target must be a path starting with '/'."), false);
    }
    method_ = r.method;
    target_ = r.target;
    keep_alive_ = req.keep_alive();
    http11_ = req.version() >= 11;
    head_only_ = r.method == "HEAD";
    stream_.expires_never();
    auto self = shared_from_this();
    auto executor = stream_.get_executor();
    unsigned serial = ++serial_;
    AnswerParts parts;
    parts.head = [self, executor, serial](HttpAnswer head) {
      asio::post(executor,
                 [self, serial, head = std::move(head)]() mutable { self->StreamHead(serial, std::move(head)); });
    };
    parts.piece = [self, executor, serial](std::string bytes) {
      asio::post(executor,
                 [self, serial, bytes = std::move(bytes)]() mutable { self->StreamPiece(serial, std::move(bytes)); });
    };
    parts.end = [self, executor, serial](std::string note) {
      asio::post(executor, [self, serial, note = std::move(note)]() mutable { self->StreamEnd(serial, note); });
    };
    bool queued = pool_.Submit(
        std::move(r),
        [self, executor](HttpAnswer a) {
          asio::post(executor, [self, a = std::move(a)]() mutable { self->Answer(std::move(a), self->keep_alive_); });
        },
        std::move(parts));
    if (!queued) Answer(ErrorAnswer(503, "The host is busy; try again shortly."), false);
  }

  // An answer in parts: chunked for HTTP/1.1 (the connection may go on),
  // the bytes as they come and then the end of the connection for HTTP/1.0.
  using Done = std::function<void(beast::error_code)>;
  using Op = std::function<void(Done)>;

  void StreamHead(unsigned serial, HttpAnswer head) {
    if (serial != serial_ || streaming_) return;
    streaming_ = true;
    stream_status_ = head.status;
    stream_bytes_ = 0;
    stream_keep_alive_ = keep_alive_ && http11_;
    auto res = std::make_shared<http::response<http::empty_body>>();
    res->version(http11_ ? 11 : 10);
    res->result(static_cast<unsigned>(head.status));
    if (!head.reason.empty()) res->reason(head.reason);
    res->set(http::field::server, "vexlo-serve");
    res->set(http::field::date, HttpDate());
    for (const auto& [name, value] : head.headers) res->insert(name, value);
    res->keep_alive(stream_keep_alive_);
    if (http11_ && !head_only_) res->chunked(true);
    auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
    Queue([self = shared_from_this(), res, sr](Done done) {
      http::async_write_header(self->stream_, *sr, [done, res, sr](beast::error_code ec, std::size_t) { done(ec); });
    });
  }

  void StreamPiece(unsigned serial, std::string bytes) {
    if (serial != serial_ || !streaming_ || head_only_ || bytes.empty()) return;
    stream_bytes_ += bytes.size();
    auto data = std::make_shared<std::string>(std::move(bytes));
    Queue([self = shared_from_this(), data](Done done) {
      auto handler = [done, data](beast::error_code ec, std::size_t) { done(ec); };
      if (self->http11_) {
        asio::async_write(self->stream_, http::make_chunk(asio::buffer(*data)), handler);
      } else {
        asio::async_write(self->stream_, asio::buffer(*data), handler);
      }
    });
  }

  void StreamEnd(unsigned serial, const std::string& note) {
    if (serial != serial_ || !streaming_) return;
    streaming_ = false;
    LogRequest(stream_status_, stream_bytes_, "streamed" + (note.empty() ? "" : " " + note));
    ++serial_;  // nothing more of this answer is taken
    bool keep = stream_keep_alive_;
    if (http11_ && !head_only_) {
      Queue([self = shared_from_this()](Done done) {
        asio::async_write(self->stream_, http::make_chunk_last(),
                          [done](beast::error_code ec, std::size_t) { done(ec); });
      });
    }
    Queue([self = shared_from_this(), keep](Done) {
      self->writing_ = false;
      if (keep) {
        self->ReadHeader();
      } else {
        self->Close();
      }
    });
  }

  void Queue(Op op) {
    ops_.push_back(std::move(op));
    if (!writing_) Next();
  }

  void Next() {
    if (ops_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Op op = std::move(ops_.front());
    ops_.pop_front();
    stream_.expires_after(kWriteTimeout);
    op([self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->ops_.clear();
        self->writing_ = false;
        self->streaming_ = false;
        return self->Close();
      }
      self->Next();
    });
  }

  void Answer(HttpAnswer a, bool keep_alive) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(a.status));
    if (!a.reason.empty()) res->reason(a.reason);
    res->set(http::field::server, "vexlo-serve");
    res->set(http::field::date, HttpDate());
    for (const auto& [name, value] : a.headers) res->insert(name, value);
    std::size_t length = a.body.size();
    res->body() = a.head_only ? std::string() : std::move(a.body);
    res->keep_alive(keep_alive);
    res->content_length(length);
    LogRequest(a.status, length, a.log_note);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) return self->Close();
      self->ReadHeader();
    });
  }

  void LogRequest(int status, std::size_t length, const std::string& note) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    Log(Peer() + " \"" + (method_.empty() ? "-" : method_) + " " + (target_.empty() ? "-" : target_) + "\" " +
        std::to_string(status) + " " + std::to_string(length) + " " + std::to_string(ms.count()) + "ms" +
        (note.empty() ? "" : " " + note));
    method_.clear();
    target_.clear();
  }

  std::string Peer() {
    beast::error_code e;
    auto remote = stream_.socket().remote_endpoint(e);
    if (e) return "-";
    return remote.address().to_string() + ":" + std::to_string(remote.port());
  }

  void Close() {
    beast::error_code e;
    stream_.socket().shutdown(tcp::socket::shutdown_send, e);
    stream_.socket().close(e);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const Options& options_;
  WorkerPool& pool_;
  std::string method_, target_;
  bool keep_alive_ = false;
  bool http11_ = true;
  bool head_only_ = false;
  unsigned serial_ = 0;  // of the request being answered
  bool streaming_ = false;
  bool stream_keep_alive_ = false;
  int stream_status_ = 0;
  std::size_t stream_bytes_ = 0;
  std::deque<Op> ops_;
  bool writing_ = false;
  std::chrono::steady_clock::time_point started_;
};

class Listener {
 public:
  Listener(asio::io_context& io, tcp::endpoint at, const Options& options, WorkerPool& pool)
      : acceptor_(io), options_(options), pool_(pool) {
    acceptor_.open(at.protocol());
    // One listener per port: no address reuse on Windows.
    acceptor_.bind(at);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  tcp::endpoint Endpoint() const { return acceptor_.local_endpoint(); }
  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) std::make_shared<Connection>(std::move(socket), options_, pool_)->Start();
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
  WorkerPool pool(site, options.threads);
  try {
    tcp::endpoint at(asio::ip::make_address(options.address), options.port);
    listener.emplace(io, at, options, pool);
  } catch (const std::exception& e) {
    Log("vexlo-serve: cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + e.what());
    pool.Stop([] {});
    return 1;
  }
  tcp::endpoint bound = listener->Endpoint();
  std::string shown = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  Log("vexlo-serve: listening on http://" + shown + ":" + std::to_string(bound.port()) + "/ (root " +
      ToUtf8(options.root.u16string()) + ", " + std::to_string(options.threads) + " workers, code page " +
      std::to_string(site.ansi_code_page) + ")");
  listener->Accept();
  std::thread network([&io] { io.run(); });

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
