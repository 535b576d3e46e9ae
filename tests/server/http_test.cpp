// The HTTP side with a stand-in page runner: framing and limits, slow
// clients, the connection and queue caps, and the one-answer rule, with
// deadlines short enough to keep the run to seconds. Connections are pairs
// of streams in memory, and TCP on 127.0.0.1 where only a socket shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"
#include "vexlo/server/http/listener.h"
#include "vexlo/server/http/memory_connection.h"

namespace vexlo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// What a page runner does with a page request, on a thread of its own (as
// the workers are) unless it says otherwise.
class StandIn : public PageRunner {
 public:
  using Page = std::function<void(const HttpRequest&, AnswerSink&)>;
  using Routed = std::function<void(const HttpRequest&, const PageRoute&, AnswerSink&)>;
  ~StandIn() override { Join(); }
  Queued Submit(HttpRequest request, PageRoute route, std::shared_ptr<AnswerSink> answer) override {
    if (refuse) return *refuse;
    if (throws) throw std::runtime_error("stand-in failed");
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, request = std::move(request), route = std::move(route), answer = std::move(answer)] {
      if (routed) routed(request, route, *answer);
      if (page) page(request, *answer);
    });
    return Queued::kYes;
  }
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  Page page;
  Routed routed;  // when set, before page: sees the route the request came with
  std::optional<Queued> refuse;
  bool throws = false;

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Sets no Content-Length: the length or chunk framing a client sees comes from the host.
HttpAnswer Text(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.headers.emplace_back("Content-Type", "text/plain");
  a.body = std::move(body);
  return a;
}

// What a client got: the bytes, and whether the host ended the connection
// (closed, or reset) before the client stopped waiting.
struct Got {
  std::string bytes;
  bool ended = false;
  bool reset = false;
  std::size_t Count(std::string_view what) const {
    std::size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  }
  bool Has(std::string_view what) const { return bytes.find(what) != std::string::npos; }
};

// Whether got holds a whole answer framed by its Content-Length.
bool AnswerRead(const Got& got) {
  std::size_t end = got.bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::size_t at = got.bytes.find("Content-Length: ");
  if (at == std::string::npos || at > end) return false;
  return got.bytes.size() >= end + 4 + std::stoul(got.bytes.substr(at + 16));
}

// A client's end of a connection, read on a thread of its own. A read
// still pending when a wait is over goes on in the next one.
template <class Stream>
class BasicClient {
 public:
  BasicClient() : stream_(io_) {}
  void Send(std::string_view bytes) {
    boost::system::error_code e;
    asio::write(stream_, asio::buffer(bytes), e);
  }
  // Reads until the host ends the connection, until until() holds of what
  // is read, or for at most wait.
  Got Read(std::chrono::milliseconds wait, const std::function<bool(const Got&)>& until = {}) {
    until_ = until;
    stop_ = false;
    if (!reading_ && !got_.ended) Next();
    io_.restart();
    auto end = std::chrono::steady_clock::now() + wait;
    while (!stop_ && std::chrono::steady_clock::now() < end) io_.run_for(10ms);
    Got out = got_;
    got_.bytes.clear();
    return out;
  }

 protected:
  Stream& stream() { return stream_; }

 private:
  void Next() {
    reading_ = true;
    stream_.async_read_some(asio::buffer(piece_), [this](boost::system::error_code ec, std::size_t n) {
      reading_ = false;
      got_.bytes.append(piece_, n);
      if (ec) {
        got_.ended = true;
        got_.reset = ec == asio::error::connection_reset;
        stop_ = true;
        return;
      }
      if (until_ && until_(got_)) {
        stop_ = true;
        return;
      }
      Next();
    });
  }

  asio::io_context io_;
  Stream stream_;
  Got got_;
  char piece_[16 * 1024];
  std::function<bool(const Got&)> until_;
  bool stop_ = false;
  bool reading_ = false;
};

// Connects a client's end of a pair in memory to the host, which reads at
// most readSize bytes at a time (0: any number). With sentThenEnded, the
// host's end holds those bytes and then the end of what the client sends.
using Serve = std::function<void(beast::test::stream& client, std::size_t readSize,
                                 std::optional<std::string_view> sentThenEnded)>;

// A client in memory: what it sends is there for the host to read at once,
// and what the host writes never waits for it.
class Client : public BasicClient<beast::test::stream> {
 public:
  explicit Client(const Serve& serve, std::size_t readSize = 0, std::optional<std::string_view> sentThenEnded = {}) {
    serve(stream(), readSize, sentThenEnded);
  }
};

// A client over TCP, for what only a socket shows: the listener's limit, a
// client that takes the answer slowly or not at all, a reset.
class TcpClient : public BasicClient<tcp::socket> {
 public:
  explicit TcpClient(unsigned short port, int receiveBuffer = 0) {
    stream().open(tcp::v4());
    if (receiveBuffer > 0) stream().set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
    stream().connect({asio::ip::make_address("127.0.0.1"), port});
  }
  // Ends what the client sends; it still reads.
  void EndSending() { stream().shutdown(tcp::socket::shutdown_send); }
};

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(root_ / "a.txt", std::ios::binary) << "hello";
    std::ofstream(root_ / "p.asp", std::ios::binary) << "<% %>";
    files_.root = root_.path();
    limits_.readTimeout = 300ms;
    limits_.maxBody = 1000;
    limits_.headerLimit = 8 * 1024;
  }
  void TearDown() override {
    if (!network_.empty()) {
      listener_->Close();
      runner_.Join();
      io_.stop();
      idle_.clear();
      for (auto& context : spread_) context->stop();
      for (auto& t : network_) t.join();
    }
    listener_.reset();
  }
  // Two network threads on one context: each connection keeps to its
  // strand. With spread, the connections go to that many contexts in turn,
  // each with a thread of its own, as the host runs them.
  unsigned short Start(int spread = 0) {
    std::vector<asio::io_context*> contexts;
    for (int i = 0; i < spread; ++i) {
      spread_.push_back(std::make_unique<asio::io_context>(1));
      contexts.push_back(spread_.back().get());
      idle_.push_back(asio::make_work_guard(*contexts.back()));
    }
    listener_.emplace(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), limits_, runner_, files_, contexts);
    listener_->Accept();
    for (int i = 0; i < 2; ++i) network_.emplace_back([this] { io_.run(); });
    for (auto* context : contexts) network_.emplace_back([context] { context->run(); });
    return listener_->Endpoint().port();
  }
  // One request on a connection of its own, read until the host ends it or
  // a little past the read limit.
  Got Ask(std::string_view request, std::chrono::milliseconds wait = 2s,
          const std::function<bool(const Got&)>& until = {}) {
    Client c(serve_);
    c.Send(request);
    return c.Read(wait, until);
  }
  Got AskTcp(std::string_view request) {
    TcpClient c(port_);
    c.Send(request);
    return c.Read(2s);
  }
  void MakeFile(const char* name, std::size_t size) {
    std::ofstream out(root_ / name, std::ios::binary);
    std::string block(64 * 1024, 'f');
    for (std::size_t done = 0; done < size; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  // Each connection in memory on a strand of its own, as the listener's are.
  Serve serve_ = [this](beast::test::stream& client, std::size_t readSize,
                        std::optional<std::string_view> sentThenEnded) {
    beast::test::stream server(asio::make_strand(io_));
    if (readSize > 0) server.read_size(readSize);
    client.connect(server);
    if (sentThenEnded) {
      server.append(*sentThenEnded);
      server.close_remote();
    }
    StartConnection(std::move(server), limits_, runner_, files_, live_);
  };
  LiveCount live_ = std::make_shared<std::atomic<std::size_t>>(0);
  test::TempFolder root_{"vexlo-http"};
  SiteFiles files_;
  HttpLimits limits_;
  StandIn runner_;
  std::vector<std::unique_ptr<asio::io_context>> spread_;  // declared before the listener, which refers to them
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> idle_;
  asio::io_context io_;
  std::optional<Listener> listener_;
  std::vector<std::thread> network_;
  unsigned short port_ = 0;
};

TEST_F(Http, FramingAndLimits) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) { a.Give(Text(200, "page " + r.version + " " + r.body)); };
  port_ = Start();
  std::string longLine = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string longHeader = "GET /a.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n";
  std::string longTrailer =
      "POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-T: " +
      std::string(70000, 't') + "\r\n\r\n";
  struct Case {
    std::string request;
    const char* starts;  // the status line
    bool closes;
  } cases[] = {
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", true},
      {"GET /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
      {"GET /p.asp HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
      {"GET /nothing.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 404", true},
      {"POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405", false},
      {"GET a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      // Framing two parsers could read differently.
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400",
       true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", "HTTP/1.1 400",
       true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.0 400", true},
      // Limits: the line, the headers, the body, a trailer.
      {longLine, "HTTP/1.1 414", true},
      {longHeader, "HTTP/1.1 431", true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n", "HTTP/1.1 413", true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'c') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413", true},
      {longTrailer, "HTTP/1.1 431", true},
      {"BAD\r\n\r\n", "HTTP/1.1 400", true},
  };
  for (const Case& c : cases) {
    // A kept connection is read until its answer is whole.
    Got got = c.closes ? Ask(c.request) : Ask(c.request, 2s, AnswerRead);
    std::string shown = c.request.substr(0, 60);
    EXPECT_EQ(got.bytes.substr(0, std::string(c.starts).size()), c.starts) << shown << "\n" << got.bytes.substr(0, 200);
    EXPECT_EQ(got.ended, c.closes) << shown;
  }
  // The host goes on after all of it, and reads a chunked body with trailers.
  Got got =
      Ask("POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
          "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n");
  EXPECT_TRUE(got.Has("HTTP/1.1 200 OK")) << got.bytes;
  EXPECT_TRUE(got.Has("page HTTP/1.1 abc")) << got.bytes;
}

// Requests a strict reading of the message syntax refuses, and those it must
// serve though they look odd: each row is one connection.
TEST_F(Http, MessageSyntaxAndFraming) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    const std::string* host = r.Header("Host");
    a.Give(Text(200, "page " + r.version + " " + r.target + " host=" + (host ? *host : "-") + " body=" + r.body));
  };
  // Long enough that a connection ended by it is told from one closed after its answer.
  limits_.readTimeout = 5s;
  port_ = Start();
  const std::string post = "POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string extensions;
  for (int i = 0; i < 10; ++i) extensions += "1;e=" + std::string(1000, 'e') + "\r\nz\r\n";
  struct Case {
    std::string request;
    const char* starts;  // the status line
    bool closes;
    const char* has = "";  // in the answer
  } cases[] = {
      // HTTP/1.0 has no chunked framing: the body is read, the connection not kept.
      {"POST /p.asp HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.0 200", true, "body=abc"},
      // Chunk framing past the header limit, all of it in one read.
      {post + "1;e=" + std::string(12000, 'e') + "\r\nz\r\n0\r\n\r\n", "HTTP/1.1 431", true},
      {post + "0000" + std::string(12000, '0') + "1\r\nz\r\n0\r\n\r\n", "HTTP/1.1 431", true},
      {post + "1\r\nz\r\n0\r\nX-T: " + std::string(12000, 't') + "\r\n\r\n", "HTTP/1.1 431", true},
      {post + "1\r\nz\r\n0\r\n" + std::string(1500, 'a').insert(0, "X-A: ") + "\r\nX-B: " + std::string(1500, 'b') +
           "\r\nX-C: " + std::string(6000, 'c') + "\r\n\r\n",
       "HTTP/1.1 431", true},
      // Chunk extensions of many chunks, each under the limit, past it in all.
      {post + extensions + "0\r\n\r\n", "HTTP/1.1 431", true},
      {post + "1;a=b\r\nz\r\n1;c\r\ny\r\n0;d=\"e\"\r\n\r\n", "HTTP/1.1 200", false, "body=zy"},
      // A bare LF in chunk framing.
      {post + "3\nabc\n0\n\n", "HTTP/1.1 400", true},
      {post + "3\r\nabc\n", "HTTP/1.1 400", true},
      {post + "3\r\nabc\r\n0\r\n\n", "HTTP/1.1 400", true},
      {post + "3\r\nabc\r\n0\r\nX-T: 1\n\r\n", "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.1\r\nHost: x\n\r\n", "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.1\r\nHost: x\r\n\n", "HTTP/1.1 400", true},
      {"GET /a.txt HTTP/1.1\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      // Host: an authority and nothing else.
      {"GET /p.asp HTTP/1.1\r\nHost: a b\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: a/b\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: a?b\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: a@b\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: a:8x\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: [::1\r\n\r\n", "HTTP/1.1 400", true},
      {"GET /p.asp HTTP/1.0\r\nHost: a b\r\n\r\n", "HTTP/1.0 400", true},
      {"GET /p.asp HTTP/1.1\r\nHost: www.example.com:8080\r\n\r\n", "HTTP/1.1 200", false, "host=www.example.com:8080"},
      {"GET /p.asp HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", "HTTP/1.1 200", false, "host=[::1]:80"},
      {"GET /p.asp HTTP/1.1\r\nHost: xn--d-1aa.example\r\n\r\n", "HTTP/1.1 200", false},
      // An absolute-form target: its path is served, its authority is the host.
      {"GET http://other.example:81/p.asp?q=1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", false,
       "/p.asp?q=1 host=other.example:81"},
      {"GET HTTP://X/a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", false, "hello"},
      {"GET http://x/p.asp HTTP/1.0\r\n\r\n", "HTTP/1.0 200", true, "host=x"},
      {"GET http://x?q HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 ", false},
      {"GET ftp://x/a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      {"GET http:///a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      {"GET http://u@x/a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      {"GET http://a b/a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400", true},
      {"GET http://x/a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400", true},
      // Empty lines before the request line are no request.
      {"\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", false, "hello"},
      {"\r\n\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", false, "hello"},
      // A later minor version of HTTP/1 is served as HTTP/1.1; another major version is not.
      {"GET /p.asp HTTP/1.2\r\nHost: x\r\n\r\n", "HTTP/1.1 200", false, "page HTTP/1.1"},
      {"GET /p.asp HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505", true},
      // A transfer coding this host cannot undo.
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501", true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501", true},
      {"POST /p.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400", true},
  };
  // Each row read as it comes, then a byte at a time: no check may depend on
  // where the reads of a request end (the rows past the limits on size
  // alone are left out of the second round: a read per byte of them is
  // slow under the sanitizers).
  for (std::size_t readSize : {std::size_t{0}, std::size_t{1}})
    for (const Case& c : cases) {
      if (readSize == 1 && c.request.size() > 2000) continue;
      Client client(serve_, readSize);
      client.Send(c.request);
      Got got = client.Read(2s, AnswerRead);
      // Kept: a second request on the connection is answered in step. Closed:
      // at once, well within the read limit.
      bool closed = got.ended;
      if (!closed) {
        client.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        Got next = client.Read(2s, [](const Got& g) { return g.Has("hello"); });
        closed = next.ended || !next.Has("HTTP/1.1 200 OK");
      }
      // One line per row: what was asked, what came back.
      std::string shown;
      for (char ch : c.request.substr(0, 90)) shown += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
      std::string starts = c.starts;
      std::string outcome = got.bytes.substr(0, starts.size()) + (closed ? " closed" : " kept") +
                            (got.Has(c.has) ? "" : " without '" + std::string(c.has) + "'");
      EXPECT_EQ(outcome, starts + (c.closes ? " closed" : " kept"))
          << shown << (readSize ? " (read a byte at a time)" : "") << "\n"
          << got.bytes.substr(0, 200);
    }
}

TEST_F(Http, KeepAliveByVersion) {
  port_ = Start();
  // HTTP/1.1: two pipelined requests, both answered on the one connection.
  {
    Client c(serve_);
    c.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\nHEAD /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    Got got = c.Read(2s, [](const Got& g) { return g.Count("HTTP/1.1 200") == 2 && g.Count("\r\n\r\n") == 2; });
    EXPECT_EQ(got.Count("HTTP/1.1 200 OK"), 2u) << got.bytes;
    EXPECT_EQ(got.Count("Content-Length: 5"), 2u) << got.bytes;
    EXPECT_EQ(got.Count("hello"), 1u) << got.bytes;  // none for HEAD
    EXPECT_FALSE(got.Has("Connection:")) << got.bytes;
    EXPECT_FALSE(got.ended);
  }
  // HTTP/1.0 asking to keep it: said so, in 1.0, and the connection goes on.
  {
    Client c(serve_);
    c.Send("GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    Got got = c.Read(2s, [](const Got& g) { return g.Has("hello"); });
    EXPECT_TRUE(got.Has("HTTP/1.0 200 OK\r\n")) << got.bytes;
    EXPECT_TRUE(got.Has("Connection: keep-alive\r\n")) << got.bytes;
    c.Send("GET /a.txt HTTP/1.0\r\n\r\n");
    got = c.Read(2s);
    EXPECT_TRUE(got.Has("HTTP/1.0 200 OK\r\n")) << got.bytes;
    EXPECT_TRUE(got.Has("Connection: close\r\n")) << got.bytes;
    EXPECT_TRUE(got.ended);
  }
}

// HEAD gets the head alone, whoever answers it (a file, the router, a page
// whole or streamed), and only the HEAD request itself: a refusal read
// right after it on the connection still has its body.
TEST_F(Http, HeadGetsTheHeadAloneAndOnlyItself) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    if (r.target == "/p.asp?stream") {
      a.Head(Text(200, ""));
      a.Piece("body");
      return a.End("");
    }
    a.Give(Text(200, "body"));
  };
  port_ = Start();
  struct Case {
    const char* target;
    const char* status;
    const char* framing;
  } cases[] = {
      {"/a.txt", "200", "Content-Length: 5\r\n"},
      {"/none.txt", "404", "Content-Length: "},
      {"/p.asp", "200", "Content-Length: 4\r\n"},
      {"/p.asp?stream", "200", ""},
  };
  for (const Case& c : cases) {
    Client client(serve_);
    client.Send(std::string("HEAD ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\nGET bad\r\n\r\n");
    Got got = client.Read(2s);
    std::size_t end = got.bytes.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.target << "\n" << got.bytes;
    std::string head = got.bytes.substr(0, end + 4);
    EXPECT_TRUE(head.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.target << "\n" << got.bytes;
    EXPECT_NE(head.find(c.framing), std::string::npos) << c.target << "\n" << got.bytes;
    EXPECT_EQ(head.find("chunked"), std::string::npos) << c.target << "\n" << got.bytes;
    EXPECT_EQ(got.bytes.substr(end + 4, 12), "HTTP/1.1 400") << c.target << "\n" << got.bytes;
    EXPECT_TRUE(got.Has("Malformed request")) << c.target << "\n" << got.bytes;
    EXPECT_TRUE(got.ended) << c.target;
  }
}

TEST_F(Http, BodylessStatusesKeepTheConnectionInStep) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    if (r.target == "/p.asp?204") return a.Give(Text(204, "forged"));
    if (r.target == "/p.asp?304") return a.Give(Text(304, "x"));
    if (r.target == "/p.asp?205") return a.Give(Text(205, "forged"));
    for (int status : {204, 205}) {
      if (r.target == "/p.asp?s" + std::to_string(status)) {
        a.Head(Text(status, ""));
        a.Piece("forged");
        return a.End("");
      }
    }
    a.Give(Text(200, "next"));
  };
  port_ = Start();
  for (const char* status : {"204", "304", "s204"}) {
    Client c(serve_);
    c.Send(std::string("GET /p.asp?") + status + " HTTP/1.1\r\nHost: x\r\n\r\nGET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n");
    Got got = c.Read(2s, [](const Got& g) { return g.Has("next"); });
    std::string first = got.bytes.substr(0, got.bytes.find("\r\n\r\n") + 4);
    EXPECT_EQ(first.find("Content-Length"), std::string::npos) << status << "\n" << got.bytes;
    EXPECT_EQ(first.find("Transfer-Encoding"), std::string::npos) << status << "\n" << got.bytes;
    EXPECT_EQ(got.bytes.substr(first.size(), 15), "HTTP/1.1 200 OK") << status << "\n" << got.bytes;
    EXPECT_FALSE(got.Has("forged")) << status;
  }
  // 205 says there is no content, framed as empty: given whole, or streamed.
  for (const char* status : {"205", "s205"}) {
    Client c(serve_);
    c.Send(std::string("GET /p.asp?") + status + " HTTP/1.1\r\nHost: x\r\n\r\nGET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n");
    Got got = c.Read(2s, [](const Got& g) { return g.Has("next"); });
    std::size_t head = got.bytes.find("\r\n\r\n") + 4;
    std::string first = got.bytes.substr(0, head);
    std::string_view empty = status[0] == 's' ? "0\r\n\r\n" : "";
    EXPECT_TRUE(first.starts_with("HTTP/1.1 205 Reset Content\r\n")) << status << "\n" << got.bytes;
    EXPECT_TRUE(first.find(status[0] == 's' ? "Transfer-Encoding: chunked" : "Content-Length: 0\r\n") !=
                std::string::npos)
        << status << "\n"
        << got.bytes;
    EXPECT_EQ(got.bytes.substr(head, empty.size() + 15), std::string(empty) + "HTTP/1.1 200 OK") << status << "\n"
                                                                                                 << got.bytes;
    EXPECT_FALSE(got.Has("forged")) << status;
  }
}

TEST_F(Http, OneAnswerPerRequest) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    std::string_view q = std::string_view(r.target).substr(r.target.find('?') + 1);
    if (q == "twice") {
      a.Give(Text(200, "first"));
      a.Give(Text(500, "second"));
    } else if (q == "stream-then-whole") {
      a.Head(Text(200, ""));
      a.Piece("part");
      a.Give(Text(500, "given up"));  // as the watchdog does
    } else if (q == "stream") {
      a.Head(Text(200, ""));
      a.Piece("one");
      a.Piece("two");
      a.End("");
      a.Give(Text(500, "late"));
    } else if (q == "abort") {
      a.Head(Text(200, ""));
      a.Piece("part");
      a.Cut("gone");
    } else if (q == "big-head") {
      HttpAnswer head = Text(200, "");
      head.headers.emplace_back("X-Big", std::string(70 * 1024, 'h'));
      a.Head(std::move(head));
      a.Piece("never");
      a.End("");
    }
  };
  port_ = Start();
  struct Case {
    const char* query;
    const char* version;
    std::vector<std::string> has, lacks;
    bool closes;
  } cases[] = {
      {"twice", "1.1", {"HTTP/1.1 200 OK", "first"}, {"second", "500"}, false},
      {"stream-then-whole", "1.1", {"Transfer-Encoding: chunked", "4\r\npart\r\n"}, {"0\r\n\r\n", "given up"}, true},
      {"stream", "1.1", {"3\r\none\r\n3\r\ntwo\r\n0\r\n\r\n"}, {"late"}, false},
      {"stream", "1.0", {"HTTP/1.0 200 OK", "Connection: close", "\r\n\r\nonetwo"}, {"chunked", "late"}, true},
      {"abort", "1.1", {"4\r\npart\r\n"}, {"0\r\n\r\n"}, true},
      {"big-head", "1.1", {"HTTP/1.1 500"}, {"never", "hhhh"}, true},
  };
  for (const Case& c : cases) {
    Client client(serve_);
    client.Send(std::string("GET /p.asp?") + c.query + " HTTP/" + c.version + "\r\nHost: x\r\n\r\n");
    Got got = client.Read(c.closes ? 2s : 400ms);
    for (const auto& s : c.has)
      EXPECT_TRUE(got.Has(s)) << c.query << " " << c.version << ": " << s << "\n" << got.bytes;
    for (const auto& s : c.lacks) EXPECT_FALSE(got.Has(s)) << c.query << " " << c.version << ": " << s;
    EXPECT_EQ(got.Count("HTTP/1."), 1u) << c.query;
    if (c.closes) {
      EXPECT_TRUE(got.ended) << c.query;
    }
  }
}

TEST_F(Http, RefusedAndFailingRunnersAnswer503And500) {
  port_ = Start();
  // A full queue and a missing worker look the same to the client, a 503, with the version of its
  // own request.
  runner_.refuse = PageRunner::Queued::kFull;
  EXPECT_TRUE(Ask("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n").Has("HTTP/1.1 503"));
  runner_.refuse = PageRunner::Queued::kNoWorker;
  EXPECT_TRUE(Ask("GET /p.asp HTTP/1.0\r\n\r\n").Has("HTTP/1.0 503"));
  runner_.refuse.reset();
  runner_.throws = true;
  EXPECT_TRUE(Ask("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n").Has("HTTP/1.1 500"));
  // And the host goes on.
  EXPECT_TRUE(Ask("GET /a.txt HTTP/1.0\r\n\r\n").Has("hello"));
}

TEST_F(Http, ConnectionCap) {
  limits_.maxConnections = 2;
  port_ = Start();
  TcpClient one(port_), two(port_);
  one.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(one.Read(2s, [](const Got& g) { return g.Has("hello"); }).Has("hello"));
  Got third = AskTcp("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(third.Has("HTTP/1.1 503")) << third.bytes;
  EXPECT_TRUE(third.ended);
}

// The read limit counts from each request on a kept connection, and a page
// slower than it is no delay of the client's.
TEST_F(Http, AKeptConnectionsLimitRunsFromItsLatestRequest) {
  runner_.page = [](const HttpRequest&, AnswerSink& a) {
    std::this_thread::sleep_for(450ms);
    a.Give(Text(200, "slow page"));
  };
  port_ = Start();
  Client c(serve_);
  auto answered = [&](const char* request, std::string_view body) {
    c.Send(request);
    Got got = c.Read(2s, [&](const Got& g) { return g.Has(body); });
    EXPECT_TRUE(got.Has(body)) << request << got.bytes;
    EXPECT_FALSE(got.ended) << request;
  };
  // Five requests 150 ms apart: twice the 300 ms limit in all.
  for (int i = 0; i < 5; ++i) {
    answered("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "hello");
    std::this_thread::sleep_for(150ms);
  }
  answered("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n", "slow page");
  std::this_thread::sleep_for(150ms);
  answered("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", "hello");
  // Then idle: ended by the limit.
  auto idle = std::chrono::steady_clock::now();
  Got got = c.Read(2s);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.bytes, "");
  EXPECT_GE(std::chrono::steady_clock::now() - idle, 200ms);
  // Idle after a page longer than the limit, whose answer its worker sent:
  // ended by the limit too, counted from the answer.
  Client d(serve_);
  d.Send("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n");
  got = d.Read(2s, [&](const Got& g) { return g.Has("slow page"); });
  EXPECT_TRUE(got.Has("slow page")) << got.bytes;
  idle = std::chrono::steady_clock::now();
  got = d.Read(2s);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.bytes, "");
  EXPECT_GE(std::chrono::steady_clock::now() - idle, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - idle, 1s);
}

TEST_F(Http, SlowClientsAreCutAndOthersServed) {
  MakeFile("big.txt", 16 * 1024 * 1024);
  port_ = Start();
  // A slowloris: a byte of its head now and then, never done.
  TcpClient slow(port_);
  slow.Send("GET /a.txt HTTP/1.1\r\n");
  // A reader that takes nothing of a large answer.
  TcpClient stalled(port_, 4096);
  stalled.Send("GET /big.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    slow.Send("X");
    Got normal = Ask("GET /a.txt HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(normal.Has("hello")) << i;
    std::this_thread::sleep_for(100ms);
  }
  Got s = slow.Read(2s);
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.bytes, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Cut: what it reads now ends well short of the file.
  Got t = stalled.Read(5s);
  EXPECT_TRUE(t.ended);
  EXPECT_LT(t.bytes.size(), 16u * 1024 * 1024);
}

// Expect: 100-continue: the read limit runs while the host waits for the
// body, never while the page runs, whether the body came with the head or
// after the 100.
TEST_F(Http, ExpectContinueLimitsOnlyTheWaitForTheBody) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    std::this_thread::sleep_for(450ms);
    a.Give(Text(200, "slow page " + r.body));
  };
  port_ = Start();
  const std::string head = "POST /p.asp HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
  auto answered = [](std::string_view body) { return [body](const Got& g) { return g.Has(body); }; };
  {
    Client c(serve_);
    c.Send(head + "abc");
    Got got = c.Read(2s, answered("slow page abc"));
    EXPECT_TRUE(got.Has("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << got.bytes;
    EXPECT_TRUE(got.Has("slow page abc")) << got.bytes;
    EXPECT_FALSE(got.ended);
  }
  {
    Client c(serve_);
    c.Send(head);
    EXPECT_TRUE(c.Read(2s, answered("\r\n\r\n")).Has("HTTP/1.1 100 Continue\r\n\r\n"));
    c.Send("xyz");
    Got got = c.Read(2s, answered("slow page xyz"));
    EXPECT_TRUE(got.Has("slow page xyz")) << got.bytes;
    EXPECT_FALSE(got.ended);
  }
  // No body after the 100: dropped by the limit.
  Got got = Ask(head);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.bytes, "HTTP/1.1 100 Continue\r\n\r\n");
}

// A client that reads nothing of a streamed answer holds the page back at
// the stream's bound; once the stall limit drops the client, the page
// learns it has gone, and the log says the answer was cut.
TEST_F(Http, AStreamingPageWaitsForAClientThatReadsNothing) {
  limits_.streamQueue = 256 * 1024;
  struct Outcome {
    Drained drained = Drained::kYes;
    std::size_t written = 0;
  };
  auto result = std::make_shared<std::promise<Outcome>>();
  runner_.page = [result](const HttpRequest&, AnswerSink& a) {
    a.Head(Text(200, ""));
    const std::string piece(64 * 1024, 's');
    Outcome out;
    while (out.written < 256u * 1024 * 1024 && out.drained == Drained::kYes) {
      a.Piece(piece);
      out.written += piece.size();
      out.drained = a.Drain(std::chrono::steady_clock::now() + 5s);
    }
    a.End("");
    result->set_value(out);
  };
  port_ = Start();
  ::testing::internal::CaptureStderr();
  TcpClient c(port_, 4096);
  c.Send("GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n");
  auto outcome = result->get_future();
  bool ended = outcome.wait_for(5s) == std::future_status::ready;
  runner_.Join();
  std::this_thread::sleep_for(50ms);  // the log line comes from the network thread
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  Outcome out = outcome.get();
  EXPECT_EQ(out.drained, Drained::kClientGone);
  // The bound and what the two sockets hold, of 256 MiB.
  EXPECT_LT(out.written, 32u * 1024 * 1024);
  EXPECT_NE(log.find("\"GET /p.asp\" 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" streamed (cut: not taken for 300 ms)"), std::string::npos) << log;
  EXPECT_TRUE(c.Read(1s).ended);
}

// A client that leaves while its page runs is seen at once: the page's
// answer says so, and its line in the log says it was not sent. A client
// that stays and sends its next request meanwhile gets both answers.
TEST_F(Http, APageLearnsWhenItsClientLeaves) {
  auto left = std::make_shared<std::promise<bool>>();
  runner_.page = [left](const HttpRequest& r, AnswerSink& a) {
    if (r.target == "/p.asp?leave") {
      bool gone = false;
      for (int i = 0; i < 300 && !gone; ++i) {
        std::this_thread::sleep_for(10ms);
        gone = !a.Connected();
      }
      left->set_value(gone);
      a.Give(Text(200, "never read"));
      return;
    }
    std::this_thread::sleep_for(200ms);
    a.Give(Text(200, std::string("connected ") + (a.Connected() ? "yes" : "no")));
  };
  port_ = Start();
  ::testing::internal::CaptureStderr();
  {
    Client c(serve_);
    c.Send("GET /p.asp?leave HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  auto gone = left->get_future();
  bool seen = gone.wait_for(5s) == std::future_status::ready && gone.get();
  Client c(serve_);
  c.Send("GET /p.asp?stay HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(50ms);
  c.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  Got got = c.Read(2s, [](const Got& g) { return g.Has("hello"); });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(seen);
  EXPECT_LT(got.bytes.find("connected yes"), got.bytes.find("hello")) << got.bytes;
  EXPECT_EQ(got.Count("HTTP/1.1 200 OK"), 2u) << got.bytes;
  EXPECT_NE(log.find("\"GET /p.asp?leave\" 200 0 "), std::string::npos) << log;
  EXPECT_NE(log.find("(not sent: the client had gone)"), std::string::npos) << log;
}

// A client that sends its requests at once and then ends its side gets
// every answer: the end its pending read sees while the first page runs is
// the end of what it sends, not its going away.
TEST_F(Http, RequestsSentBeforeTheClientEndsItsSideAreAnswered) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) {
    std::this_thread::sleep_for(100ms);
    a.Give(Text(200, "page " + r.target));
  };
  port_ = Start();
  ::testing::internal::CaptureStderr();
  TcpClient c(port_);
  c.Send("GET /p.asp?1 HTTP/1.1\r\nHost: x\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  c.EndSending();
  Got got = c.Read(2s);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.Count("HTTP/1.1 200 OK"), 2u) << got.bytes;
  EXPECT_LT(got.bytes.find("page /p.asp?1"), got.bytes.find("hello")) << got.bytes;
  // Closed after the last answer, not dropped by the read limit.
  EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
  // In memory a read after the end sees it again at once (as on Windows,
  // unlike Asio's reactor here): the second page is answered too.
  Client m(serve_, 0, "GET /p.asp?1 HTTP/1.1\r\nHost: x\r\n\r\nGET /p.asp?2 HTTP/1.1\r\nHost: x\r\n\r\n");
  got = m.Read(2s);
  EXPECT_TRUE(got.ended);
  EXPECT_LT(got.bytes.find("page /p.asp?1"), got.bytes.find("page /p.asp?2")) << got.bytes;
  EXPECT_NE(got.bytes.find("page /p.asp?2"), std::string::npos) << got.bytes;
}

// The log's line of a request: one line whatever the path carries, the path
// once, what it quotes of the request bounded, and a file cut short named.
// A static file arrives whole and in order at every size: the head with its
// first piece, the rest in pieces sent at once or, to a client whose buffer
// is full, when it takes them; the connection goes on after it.
TEST_F(Http, StaticFilesArriveWholeAtEverySize) {
  port_ = Start();
  struct Case {
    std::size_t size;
    int receiveBuffer;  // 0: the system's
  };
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{65000, 0}, Case{65536, 0}, Case{65537, 0}, Case{(1u << 20) + 3, 0},
                 Case{(1u << 20) + 3, 4096}}) {
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    std::ofstream(root_ / "f.bin.txt", std::ios::binary) << content;
    TcpClient client(port_, c.receiveBuffer);
    client.Send(
        "GET /f.bin.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Got got = client.Read(10s);
    std::size_t end = got.bytes.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.size;
    std::string head = got.bytes.substr(0, end + 4);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(c.size) + "\r\n"), std::string::npos) << head;
    EXPECT_TRUE(got.bytes.compare(end + 4, c.size, content) == 0) << c.size << " " << c.receiveBuffer;
    std::string after = got.bytes.size() >= end + 4 + c.size ? got.bytes.substr(end + 4 + c.size) : "";
    EXPECT_TRUE(after.starts_with("HTTP/1.1 200 OK\r\n") && after.ends_with("\r\n\r\nhello")) << c.size;
    EXPECT_TRUE(got.ended) << c.size;
  }
}

// Connections spread over contexts of their own, one thread each, are all
// served, pages (answered from another thread) and files alike, and go on
// after each answer.
TEST_F(Http, ConnectionsSpreadOverContextsAreAllServed) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) { a.Give(Text(200, "page " + r.target)); };
  port_ = Start(3);
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<TcpClient>(port_));
  for (int round = 0; round < 2; ++round) {
    for (auto& c : clients) c->Send("GET /p.asp?" + std::to_string(round) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    for (auto& c : clients) {
      Got got = c->Read(2s, [&](const Got& g) { return g.Has("page /p.asp?" + std::to_string(round)); });
      EXPECT_TRUE(got.Has("page /p.asp?" + std::to_string(round))) << round << ": " << got.bytes;
    }
  }
  for (auto& c : clients) {
    c->Send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Got got = c->Read(2s);
    EXPECT_TRUE(got.ended && got.bytes.ends_with("\r\n\r\nhello")) << got.bytes;
  }
}

// Where the site's files are opened as their final paths are asked, a static
// file (a folder's default document too) is read through the stream opened
// for it, and one the opener could not open to read by its path.
TEST_F(Http, AStaticFileIsReadThroughTheStreamItsPathWasJudgedOn) {
  fs::create_directory(root_ / "d");
  std::ofstream(root_ / "d" / "index.htm", std::ios::binary) << "<p>index</p>";
  std::ofstream(root_ / "unreadable.txt", std::ios::binary) << "by path";
  // The opener's stream gives the file in upper case, so that its use shows.
  files_.finalPathOpening = [](const fs::path& file, std::unique_ptr<std::istream>& opened) {
    fs::path final = pages::CanonicalPath(file);
    if (fs::is_regular_file(final) && file.filename() != "unreadable.txt") {
      std::ifstream in(final, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      opened = std::make_unique<std::istringstream>(text);
    }
    return final;
  };
  port_ = Start();
  struct Case {
    const char* path;
    const char* body;
  };
  for (Case c : {Case{"/a.txt", "HELLO"}, Case{"/d/", "<P>INDEX</P>"}, Case{"/unreadable.txt", "by path"}}) {
    Got got = Ask(std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << c.path << ": " << got.bytes;
    EXPECT_TRUE(got.bytes.ends_with(std::string("\r\n\r\n") + c.body)) << c.path << ": " << got.bytes;
  }
  // A page's route takes no stream: the page runs as before.
  runner_.page = [](const HttpRequest&, AnswerSink& a) { a.Give(Text(200, "page")); };
  EXPECT_TRUE(Ask("GET /p.asp HTTP/1.0\r\n\r\n").Has("\r\n\r\npage"));
}

// A page request is routed once, on the network thread: its page's file,
// final path, virtual path and query travel with it to the runner, which
// has no need to resolve the path again.
TEST_F(Http, APageRequestCarriesTheRouteFoundForIt) {
  fs::create_directories(root_ / "dir");
  std::ofstream(root_ / "dir" / "q.asp", std::ios::binary) << "<% %>";
  std::atomic<int> resolved{0};
  files_.finalPath = [&resolved](const fs::path& file) {
    ++resolved;
    return pages::CanonicalPath(file);
  };
  std::atomic<int> resolvedAtPage{-1};
  runner_.routed = [&](const HttpRequest& r, const PageRoute& route, AnswerSink& a) {
    resolvedAtPage = resolved.load();
    a.Give(Text(200, "file=" + route.where.file.filename().string() + " virtual=" + route.where.virtualPath +
                         " path=" + route.path + " query=" + route.query + " target=" + r.target));
  };
  port_ = Start();
  Got got = Ask("GET /dir/%71.asp?a=1&b?c HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(got.Has(" 200 OK")) << got.bytes;
  EXPECT_TRUE(got.Has("file=q.asp virtual=/dir/q.asp path=/dir/%71.asp query=a=1&b?c target=/dir/%71.asp?a=1&b?c"))
      << got.bytes;
  int once = resolved.load();
  EXPECT_GT(once, 0);
  EXPECT_EQ(resolvedAtPage.load(), once);  // all of it before the runner had the request
}

TEST_F(Http, TheLogQuotesEachRequestOnceOnOneLine) {
  MakeFile("big.txt", 16 * 1024 * 1024);
  fs::create_directories(root_ / "folder");
  port_ = Start();
  testing::internal::CaptureStderr();
  Got missing = Ask("GET /missing-file.txt HTTP/1.0\r\n\r\n");
  Got folder = Ask("GET /folder HTTP/1.0\r\n\r\n");
  Got forged = Ask("GET /x:%0d%0a2027-01-01T00:00:00.000Z%206.6.6.6:1%20%22GET%20/%22%20200%1b[2J HTTP/1.0\r\n\r\n");
  Got longPath = Ask("GET /" + std::string(6000, 'a') + " HTTP/1.0\r\n\r\n");
  TcpClient cut(port_, 4096);
  cut.Send("GET /big.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  Got head = cut.Read(2s, [](const Got& g) { return g.Has("\r\n\r\n"); });
  fs::resize_file(root_ / "big.txt", 0);
  Got rest = cut.Read(5s);
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(missing.Has(" 404 ")) << missing.bytes;
  EXPECT_TRUE(forged.Has(" 400 ")) << forged.bytes;
  EXPECT_TRUE(longPath.Has(" 404 ")) << longPath.bytes.substr(0, 100);
  EXPECT_TRUE(head.Has(" 200 OK")) << head.bytes.substr(0, 100);
  EXPECT_TRUE(rest.ended);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(at, end - at));
  }
  auto lineWith = [&](std::string_view what) {
    for (const std::string& line : lines)
      if (line.find(what) != std::string::npos) return line;
    return std::string();
  };
  for (const std::string& line : lines) {
    // Each line starts with the time ("2027-01-04T21:29:12.123Z") and holds no control byte.
    EXPECT_TRUE(line.size() > 25 && line[4] == '-' && line[10] == 'T' && line[23] == 'Z') << line;
    for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
  }
  EXPECT_TRUE(folder.Has(" 301 ")) << folder.bytes;
  for (std::string_view path : {"/missing-file", "/folder"}) {
    std::string line = lineWith(path);
    EXPECT_NE(line.find(path == "/folder" ? " 301 " : " 404 "), std::string::npos) << line;
    EXPECT_EQ(line.find(path, line.find(path) + 1), std::string::npos) << line;
  }
  std::string longLine = lineWith("/aaaa");
  EXPECT_NE(longLine.find("404"), std::string::npos) << longLine.substr(0, 400);
  EXPECT_NE(longLine.find("(6001 bytes, cut)"), std::string::npos) << longLine.substr(0, 400);
  EXPECT_LT(longLine.size(), 600u) << longLine.substr(0, 400);
  std::string cutLine = lineWith("cut: the file changed while it was sent");
  EXPECT_NE(cutLine.find("\"GET /big.txt\""), std::string::npos) << log;
}

// A page's whole answer is sent by its worker while the connection's
// network side does not run, when the connection watches its client and
// the socket takes all of it at once; what could not go at once, a close,
// a long body and a stream wait for the network side, which then goes on
// as after any answer.
TEST_F(Http, AWorkerSendsAWholeAnswerItselfOnlyWhenItCan) {
  std::string longBody(100 * 1024, 'b');
  std::atomic<bool> submitted = false, answer = false;
  runner_.page = [&](const HttpRequest& r, AnswerSink& a) {
    submitted = true;
    while (!answer) std::this_thread::sleep_for(1ms);
    if (r.target == "/p.asp?stream") {
      a.Head(Text(200, ""));
      a.Piece("piece");
      return a.End("");
    }
    a.Give(Text(200, r.target == "/p.asp?long" ? longBody : "page " + r.target));
  };
  // Long enough for the held network side not to take the client as idle.
  limits_.readTimeout = 3s;
  struct Case {
    const char* request;
    std::size_t writeSize;  // the most the host's end takes in one write (0: all)
    std::size_t heldBytes;  // what arrives while the network side is held
    bool closes;
    bool streamed = false;
  } cases[] = {
      {"GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n", 0, 160, false},
      {"GET /p.asp HTTP/1.1\r\nHost: x\r\n\r\n", 16, 16, false},
      {"GET /p.asp HTTP/1.0\r\n\r\n", 0, 160, true},
      {"GET /p.asp?long HTTP/1.1\r\nHost: x\r\n\r\n", 0, 130, false},
      {"GET /p.asp?stream HTTP/1.1\r\nHost: x\r\n\r\n", 0, 0, false, true},
  };
  for (const Case& c : cases) {
    asio::io_context held;
    Serve serve = [&](beast::test::stream& client, std::size_t, std::optional<std::string_view>) {
      beast::test::stream server(held);
      if (c.writeSize > 0) server.write_size(c.writeSize);
      client.connect(server);
      StartConnection(std::move(server), limits_, runner_, files_, live_);
    };
    Client client(serve);
    client.Send(c.request);
    // The network side reads the request and hands it on, then is held
    // while the page answers.
    submitted = answer = false;
    for (int i = 0; i < 2000 && !submitted; ++i) {
      held.poll();
      std::this_thread::sleep_for(1ms);
    }
    answer = true;
    runner_.Join();
    Got early = client.Read(100ms);
    // The answer's head and short body are one write of about 150 bytes.
    if (c.heldBytes >= 100) {
      EXPECT_GE(early.bytes.size(), c.heldBytes - 30) << c.request << early.bytes;
      EXPECT_LE(early.bytes.size(), c.heldBytes) << c.request << early.bytes;
    } else {
      EXPECT_EQ(early.bytes.size(), c.heldBytes) << c.request << early.bytes;
    }
    EXPECT_FALSE(early.ended) << c.request;
    // Then the network side runs again: the rest, and the connection goes on.
    held.restart();
    std::thread network([&] { held.run_for(2500ms); });
    Got rest;
    if (c.streamed || !AnswerRead(early)) {
      rest = client.Read(
          1s, [&](const Got& g) { return c.streamed ? g.Has("0\r\n\r\n") : AnswerRead(Got{early.bytes + g.bytes}); });
    }
    std::string whole = early.bytes + rest.bytes;
    EXPECT_EQ(Got{whole}.Count("HTTP/1."), 1u) << c.request << whole.substr(0, 200);
    EXPECT_TRUE(c.streamed ? rest.Has("5\r\npiece\r\n0\r\n\r\n") : AnswerRead(Got{whole}))
        << c.request << whole.substr(0, 400);
    if (c.closes) {
      EXPECT_TRUE(rest.ended || client.Read(500ms).ended) << c.request;
    } else {
      client.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
      EXPECT_TRUE(client.Read(1s, [](const Got& g) { return g.Has("hello"); }).Has("hello")) << c.request;
    }
    held.stop();
    network.join();
  }
}

// Workers answering at once from their threads while clients come, send
// several requests at a time and leave at any point: every answer that
// reaches a client staying is whole and in order, and every connection
// ends (run under TSan, the hand-over between worker and connection).
TEST_F(Http, WorkersAnsweringAtOnceWhileClientsLeave) {
  runner_.page = [](const HttpRequest& r, AnswerSink& a) { a.Give(Text(200, "page " + r.target)); };
  // Far past each read's wait: an answer stuck until the limit ends the
  // connection never arrives.
  limits_.readTimeout = 5s;
  port_ = Start();
  std::vector<std::thread> clients;
  std::atomic<int> whole{0};
  for (int n = 0; n < 16; ++n) {
    clients.emplace_back([&, n] {
      Client c(serve_);
      for (int i = 0; i < 6; ++i) {
        std::string q = std::to_string(n) + "-" + std::to_string(i);
        c.Send("GET /p.asp?" + q + " HTTP/1.1\r\nHost: x\r\n\r\nGET /p.asp?" + q + "b HTTP/1.1\r\nHost: x\r\n\r\n");
        // Every fourth client leaves without waiting for its last answers.
        if (n % 4 == 3) {
          if (i == n % 6) return;
          continue;
        }
        Got got = c.Read(1s, [&](const Got& g) { return g.Has("page /p.asp?" + q + "b"); });
        std::string first = "page /p.asp?" + q, second = first + "b";
        if (got.Has(first + "HTTP/1.1 200") && got.bytes.ends_with(second)) ++whole;
      }
    });
  }
  for (auto& t : clients) t.join();
  // The clients that stay: 12 of them, 6 rounds each.
  EXPECT_EQ(whole.load(), 12 * 6);
  for (int i = 0; i < 200 && *live_ > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(live_->load(), 0u);
}

}  // namespace
}  // namespace vexlo::server
