// The page run over a stand-in script engine: the engine "runs" a page by
// calling its objects as a table of steps says, and reports a failed call
// as a script error at the step's line, as the system's engines do. Each
// case checks the answer the run composed: buffered or streamed, ended by
// Response.End, the error page (hidden from a remote client), the 503 when
// no session is left, a page stopped past its time limit, a head too large.
#include "vexlo/server/page/page_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_calls.h"
#include "temp_folder.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

using namespace std::chrono_literals;

// What a step of the stand-in script does.
enum class Do {
  kWrite,    // Response.Write text
  kPut,      // Response.<name> = number
  kCall,     // Response.<name>, no arguments
  kCookie,   // Response.Cookies(name) = text
  kSession,  // Session.SessionID
  kRaise,    // a runtime error of the script itself
  kHang,     // runs until the script is stopped
};

struct Step {
  Do what;
  std::u16string_view name;
  std::u16string_view text = {};
  long number = 0;
  unsigned long line = 0;  // of the script, 0-based: where an error is reported
};

// The status a script error comes back with, once reported to the site.
constexpr HRESULT kReported = static_cast<HRESULT>(0x80020101u);
constexpr HRESULT kDivisionByZero = static_cast<HRESULT>(0x800A000Bu);

class StandInScript final : public PageScript {
 public:
  StandInScript(std::vector<Step> steps, const PageObjects& objects) : steps_(std::move(steps)), objects_(objects) {}

  HRESULT Run(ScriptFault& fault) override {
    for (const Step& step : steps_) {
      test::Outcome o = Perform(step);
      if (o.hr == S_OK && !stopped_) continue;
      if (o.hr != S_OK) {
        fault.set = true;
        fault.scode = o.hr == DISP_E_EXCEPTION ? o.scode : o.hr;
        fault.source = o.source;
        fault.description = o.description;
        fault.positioned = true;
        fault.scriptLine = step.line;
      }
      return kReported;
    }
    return S_OK;
  }

  // Whether the script is in a kHang step: past its time, for a watchdog.
  bool Hanging() const { return hanging_; }

  HRESULT Interrupt() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
    return S_OK;
  }

 private:
  test::Outcome Perform(const Step& step) {
    IDispatch* response = objects_.response.Get();
    switch (step.what) {
      case Do::kWrite:
        return test::Call(response, u"Write", {Variant::Text(step.text).Raw()});
      case Do::kPut:
        return test::Put(response, step.name, {}, Variant::I4(static_cast<std::int32_t>(step.number)).Raw());
      case Do::kCall:
        return test::Call(response, step.name);
      case Do::kCookie: {
        Variant name = Variant::Text(step.name);
        return test::Put(response, u"Cookies", {name.Raw()}, Variant::Text(step.text).Raw());
      }
      case Do::kSession:
        return test::Call(objects_.session.Get(), u"SessionID");
      case Do::kRaise: {
        test::Outcome o;
        o.hr = DISP_E_EXCEPTION;
        o.scode = kDivisionByZero;
        o.source = u"stand-in engine";
        o.description = u"Division by zero";
        return o;
      }
      case Do::kHang: {
        std::unique_lock lock(mutex_);
        hanging_ = true;
        EXPECT_TRUE(cv_.wait_for(lock, 20s, [&] { return stopped_; })) << "the page was never stopped";
        return {};
      }
    }
    return {};
  }

  std::vector<Step> steps_;
  PageObjects objects_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;  // asked to stop: no step runs after the one it is in
  std::atomic<bool> hanging_{false};
};

class StandInEngine final : public ScriptEngine {
 public:
  std::vector<Step> steps;
  bool available = true;

  Result<std::unique_ptr<PageScript>> Load(const pages::Page&, const PageObjects& objects,
                                           const std::shared_ptr<PageState>&) override {
    if (!available) return Fail(std::string("the stand-in engine is not available"));
    return std::unique_ptr<PageScript>(std::make_unique<StandInScript>(steps, objects));
  }
  std::u16string StatusText(HRESULT) override { return u"stand-in status text"; }
};

// What the page run gave its answer: whole, or a head, pieces and an end.
struct Streamed final : AnswerSink {
  void Give(HttpAnswer answer) override {
    EXPECT_FALSE(whole.has_value() || head.has_value()) << "given twice";
    whole = std::move(answer);
  }
  void Head(AnswerHead h) override { head = std::move(h); }
  void Piece(std::string bytes) override { body += bytes; }
  void End(std::string note) override { end = std::move(note); }
  void Cut(std::string) override { ADD_FAILURE() << "a streamed answer was cut"; }
  Drained Drain(std::chrono::steady_clock::time_point) override { return Drained::kYes; }
  bool Connected() const override { return true; }

  std::optional<HttpAnswer> whole;
  std::optional<AnswerHead> head;
  std::string body;
  std::optional<std::string> end;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  bool local = true;  // the client is on this machine: it sees the details
  bool noSessions = false;
  int status;
  bool streamed;
  std::vector<std::string> inBody;  // each in the body, whole or streamed
  std::string notInBody;
  std::string inLog;
  bool noEngine = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Six script lines; the page's own line is one more (its first line opens the block).
constexpr std::string_view kPage = "<%\n' one\n' two\n' three\n' four\n' five\n' six\n%>\n";

// A page run over the stand-in engine, with its watchdog: a page that
// hangs is past its limit, and is marked so and stopped as the pool does.
struct StandInRun {
  StandInRun() {
    site.root = folder.path();
    site.ansiCodePage = 65001;
    std::ofstream(folder.path() / "page.asp", std::ios::binary) << kPage;
  }

  HttpAnswer Run(const Case& c) {
    engine.steps = c.steps;
    engine.available = !c.noEngine;
    if (c.noSessions) site.sessions.SetLimit(0);
    HttpRequest request;
    request.method = "GET";
    request.target = "/page.asp";
    request.version = "HTTP/1.1";
    request.remoteAddr = c.local ? "127.0.0.1" : "192.0.2.7";
    PageRoute route;
    route.where.file = folder.path() / "page.asp";
    route.where.virtualPath = "/page.asp";
    route.path = "/page.asp";

    std::atomic<bool> done{false};
    bool hangs = false;
    for (const Step& s : c.steps) hangs = hangs || s.what == Do::kHang;
    std::thread watchdog;
    if (hangs) {
      watchdog = std::thread([&] {
        for (auto until = std::chrono::steady_clock::now() + 20s; !done && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(1ms)) {
          std::lock_guard lock(watch.mutex);
          // Stopped once it hangs: the steps before have run, as in a page past its time.
          if (!watch.state || !watch.state->interrupt ||
              !static_cast<StandInScript*>(watch.state->interrupt.Script())->Hanging()) {
            continue;
          }
          watch.state->timedOut = true;
          EXPECT_EQ(watch.state->interrupt(), S_OK);
          return;
        }
      });
    }
    HandleRequest(site, engine, request, route, watch, sent);
    done = true;
    if (watchdog.joinable()) watchdog.join();
    return sent.whole.value_or(HttpAnswer{});
  }

  test::TempFolder folder;
  Site site;
  StandInEngine engine;
  PageWatch watch;
  Streamed sent;
};

struct PageRunTest : ::testing::TestWithParam<Case> {
  StandInRun run;
};

const Step kRaiseAt3{Do::kRaise, u"", u"", 0, 3};

// clang-format off
const Case kCases[] = {
    {"buffered", {{Do::kWrite, u"", u"hello"}, {Do::kWrite, u"", u" world"}},
     true, false, 200, false, {"hello world"}, "", ""},
    {"streamed", {{Do::kPut, u"Buffer", u"", 0}, {Do::kWrite, u"", u"one"}, {Do::kWrite, u"", u"two"}},
     true, false, 200, true, {"onetwo"}, "", ""},
    {"flushed, then a script error: its block ends the streamed body",
     {{Do::kWrite, u"", u"before"}, {Do::kCall, u"Flush"}, kRaiseAt3},
     true, false, 200, true, {"before", "Division by zero", "line 4"}, "", "script error"},
    {"Response.End keeps what was written and names where it ended",
     {{Do::kWrite, u"", u"kept"}, {Do::kCall, u"End", u"", 0, 4}, {Do::kWrite, u"", u"never"}},
     true, false, 200, false, {"kept"}, "never", "ended by Response.End at /page.asp line 5"},
    {"a script error in full to a local client",
     {{Do::kWrite, u"", u"partial"}, kRaiseAt3},
     true, false, 500, false, {"partial", "/page.asp", "line 4", "Division by zero", "&#39; three"}, "", "script error"},
    {"a script error hidden from a remote client",
     {{Do::kWrite, u"", u"partial"}, kRaiseAt3},
     false, false, 500, false, {"The page could not be shown"}, "Division by zero", "script error"},
    {"no session left: 503",
     {{Do::kWrite, u"", u"partial"}, {Do::kSession, u""}},
     true, true, 503, false, {"as many sessions"}, "partial", "no session (--max-sessions)"},
    {"past its time limit, stopped by the watchdog",
     {{Do::kWrite, u"", u"partial"}, {Do::kHang, u""}, {Do::kWrite, u"", u"never"}},
     true, false, 500, false, {"partial", "Server.ScriptTimeout"}, "never", "script error"},
    {"no engine for the page",
     {{Do::kWrite, u"", u"never"}},
     true, false, 500, false, {"not available"}, "never", "engine unavailable", true},
};
// clang-format on

TEST_P(PageRunTest, ComposesTheAnswer) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.what);
  HttpAnswer a = run.Run(c);
  const Streamed& sent = run.sent;
  std::string body = c.streamed ? sent.body : a.body;
  if (c.streamed) {
    ASSERT_FALSE(sent.whole.has_value());
    ASSERT_TRUE(sent.head.has_value());
    EXPECT_EQ(sent.head->status, c.status);
    ASSERT_TRUE(sent.end.has_value());
    EXPECT_NE(sent.end->find(c.inLog), std::string::npos) << *sent.end;
  } else {
    ASSERT_TRUE(sent.whole.has_value());
    EXPECT_FALSE(sent.head.has_value());
    EXPECT_EQ(a.status, c.status);
    EXPECT_NE(a.logNote.find(c.inLog), std::string::npos) << a.logNote;
  }
  for (const std::string& part : c.inBody) EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
  if (!c.notInBody.empty()) {
    EXPECT_EQ(body.find(c.notInBody), std::string::npos) << body;
  }
  // The page is over: its objects refuse every call, and nothing is left to stop.
  EXPECT_FALSE(run.watch.state);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageRunTest, ::testing::ValuesIn(kCases));

// Set-Cookie lines are checked as they are set, in the code page of that
// moment; a change of code page afterwards can grow them past the head's
// bound. The run then answers 500 without the page's output, whether the
// page ended or tried to flush it.
TEST(PageRunHead, TooLargeOnceTheCodePageGrowsItsCookies) {
  // 800 ideographs: 4,800 bytes URL-encoded in code page 936, 7,200 in UTF-8;
  // five such cookies fit the head in the one and pass it in the other.
  std::u16string wide(800, u'\u4e2d');
  std::vector<Step> grow = {{Do::kPut, u"CodePage", u"", 936}};
  for (std::u16string_view name : {u"a", u"b", u"c", u"d", u"e"}) grow.push_back({Do::kCookie, name, wide});
  grow.push_back({Do::kPut, u"CodePage", u"", 65001});
  grow.push_back({Do::kWrite, u"", u"page output"});

  for (bool flush : {false, true}) {
    StandInRun run;
    std::vector<Step> steps = grow;
    if (flush) steps.push_back({Do::kCall, u"Flush", u"", 0, 2});
    HttpAnswer a = run.Run({"head", steps, true, false, 500, false, {}, "", ""});
    // A flush refuses to send such a head, so nothing has gone yet.
    EXPECT_TRUE(run.sent.whole.has_value()) << flush;
    EXPECT_FALSE(run.sent.head.has_value()) << flush;
    EXPECT_EQ(a.status, 500) << flush;
    EXPECT_NE(a.body.find("larger than the host sends"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("page output"), std::string::npos) << a.body;
    EXPECT_EQ(a.logNote, "headers too large") << flush;
  }
}

}  // namespace
}  // namespace vexlo::server
