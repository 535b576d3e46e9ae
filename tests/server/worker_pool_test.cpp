// The worker pool and its watchdog on threads of the test's own: pages that
// end, pages past their limit that stop when interrupted, pages that will
// not stop, and workers that die, with a short grace so each case takes
// moments.
#include "vexlo/server/page/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "vexlo/server/page/script_engine.h"

namespace vexlo::server {
namespace {

using namespace std::chrono_literals;

// Thrown by a page to end its worker's thread where it stands.
struct ThreadDies {};

class TestThread final : public WorkerThread {
 public:
  TestThread(std::function<void()> work, std::atomic<int>& ended)
      : thread_([this, work = std::move(work), &ended] {
          try {
            work();
          } catch (const ThreadDies&) {
          }
          ended_ = true;
          ++ended;
        }) {}
  ~TestThread() override { Join(); }
  bool Ended() override { return ended_; }
  void Join() override {
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> ended_{false};
  std::mutex joinMutex_;
  std::thread thread_;
};

// A script the watchdog asks to stop, which cannot stop: it counts the asks.
class TestScript final : public PageScript {
 public:
  static constexpr HRESULT kInterruptStatus = static_cast<HRESULT>(0x80004001u);
  explicit TestScript(std::atomic<int>& interrupts) : interrupts_(interrupts) {}
  HRESULT Run(ScriptFault&) override { return S_OK; }
  HRESULT Interrupt() override {
    ++interrupts_;
    return kInterruptStatus;
  }

 private:
  std::atomic<int>& interrupts_;
};

// Pages named by their path: "/ok" answers at once; "/overdue" is past its
// limit at once and ends when interrupted; "/stuck" is past its limit and
// runs on until the test lets it go; "/dies" ends its thread. Pages of the
// session: "/count" adds 1 to a count that nothing but the session's turn
// guards, "/hold" runs until the test lets it go, "/stuck?session" is
// "/stuck" in the session; "/other" is a page of another session.
class TestPlatform final : public WorkerPlatform {
 public:
  TestPlatform() : session(sessions.Create()), other(sessions.Create()) {}

  std::unique_ptr<WorkerThread> Start(std::function<void()> work) override {
    ++started;
    return std::make_unique<TestThread>(std::move(work), ended);
  }

  void Run(const HttpRequest& request, const PageRoute&, PageWatch& watch, AnswerSink& answer) override {
    if (request.target == "/stream") {
      answer.Head(AnswerHead{});
      answer.Piece("x");
      draining = true;
      answer.Drain(Clock::now() + 20s);
      answer.End("streamed");
      return;
    }
    if (auto a = Page(request, watch)) answer.Give(std::move(*a));
  }

  // The answer of a page; none when it waits for its session's turn.
  std::optional<HttpAnswer> Page(const HttpRequest& request, PageWatch& watch) {
    ++runs;
    HttpAnswer a;
    a.logNote = request.target;
    if (request.target == "/ok") return a;
    if (request.target == "/busy") {
      int now = ++busy;
      int seen = mostBusy.load();
      while (now > seen && !mostBusy.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(2ms);
      --busy;
      return a;
    }
    if (request.target == "/dies") throw ThreadDies{};
    if (request.target == "/other") {
      EXPECT_TRUE(watch.takeTurn(other));
      return a;
    }
    bool inSession = request.target == "/count" || request.target == "/hold" || request.target == "/stuck?session";
    if (inSession && !watch.takeTurn(session)) return std::nullopt;  // run again when its turn comes
    if (request.target == "/stuck?session") stuckInSession = true;
    if (request.target == "/count") {
      int now = ++running;
      int seen = mostRunning.load();
      while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
      }
      int n = count;
      std::this_thread::yield();
      count = n + 1;
      --running;
      return a;
    }
    if (request.target == "/hold") {
      holding = true;
      Wait();
      return a;
    }
    auto state = std::make_shared<PageState>();
    state->timeoutSeconds = 0;
    TestScript script(interrupts);
    {
      std::lock_guard lock(watch.mutex);
      watch.state = state;
      watch.interrupted = false;
      state->interrupt.Set(&script);
    }
    if (request.target == "/overdue") {
      while (!state->timedOut) std::this_thread::sleep_for(1ms);
      a.status = 500;
    } else {
      Wait();
    }
    state->closed = true;
    std::lock_guard lock(watch.mutex);
    state->interrupt.Set(nullptr);
    watch.state.reset();
    return a;
  }

  // Freezes a given-up thread on the third time it is asked (the first two
  // find it where it may not stay).
  bool Freeze(WorkerThread&, PageWatch&) override { return ++freezes == 3; }

  void Wait() {
    std::unique_lock lock(stuckMutex_);
    stuckCv_.wait(lock, [&] { return letGo_; });
  }

  void LetGo() {
    {
      std::lock_guard lock(stuckMutex_);
      letGo_ = true;
    }
    stuckCv_.notify_all();
  }

  std::atomic<int> started{0};
  std::atomic<int> runs{0};
  std::atomic<int> interrupts{0};
  std::atomic<int> ended{0};
  std::atomic<int> freezes{0};
  Sessions sessions;
  std::shared_ptr<Session> session, other;
  int count = 0;                                            // of "/count": guarded by the session's turn alone
  std::atomic<bool> holding{false}, stuckInSession{false};  // they have the session's turn
  std::atomic<int> running{0}, mostRunning{0};
  std::atomic<int> busy{0}, mostBusy{0};  // of "/busy"
  std::atomic<bool> draining{false};      // "/stream" waits for its client

 private:
  std::mutex stuckMutex_;
  std::condition_variable stuckCv_;
  bool letGo_ = false;
};

// The answers given, by request.
class Answers {
 public:
  // streamLimit 0: a streamed piece waits until the test says the client took it.
  std::shared_ptr<Answer> Make(std::size_t streamLimit = Answer::kDefaultStreamLimit) {
    return std::make_shared<Taken>(*this, streamLimit);
  }
  // Waits (bounded) for n answers; the answers in the order given.
  std::vector<std::string> Wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  // Notes the whole answers it is given.
  class Taken final : public Answer {
   public:
    Taken(Answers& answers, std::size_t streamLimit) : Answer(11, streamLimit), answers_(answers) {}

   private:
    void HandOn(Event event) override {
      if (auto* a = std::get_if<HttpAnswer>(&event)) answers_.Add(std::to_string(a->status) + " " + a->logNote);
      if (auto* e = std::get_if<Ending>(&event); e && !e->cut) answers_.Add(e->logNote);
    }
    Answers& answers_;
  };

  void Add(std::string a) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(a));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> seen_;
};

HttpRequest Page(std::string target) {
  HttpRequest r;
  r.method = "GET";
  r.target = std::move(target);
  return r;
}

WorkerPool::Limits Short(unsigned threads, unsigned maxAbandoned, std::chrono::steady_clock::duration grace = 50ms) {
  WorkerPool::Limits limits;
  limits.sessionWait = 20s;
  limits.threads = threads;
  limits.maxAbandoned = maxAbandoned;
  limits.grace = grace;
  limits.tick = 5ms;
  return limits;
}

// Waits (bounded) until done() holds.
template <typename Done>
void WaitUntil(Done done) {
  for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(5ms);
}

// A pool's surroundings: the application, the stand-in platform, the answers.
class WorkerPoolTest : public testing::Test {
 protected:
  Application application_;
  TestPlatform platform_;
  Answers answers_;
};

TEST_F(WorkerPoolTest, AnswersEveryPageAndStopsWithEveryWorkerIdle) {
  WorkerPool pool(application_, platform_, Short(3, 4));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(20).size(), 20u);
  bool checked = false;
  EXPECT_EQ(pool.Stop([&] { checked = true; }), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(platform_.started, 3);
  EXPECT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kFull);  // stopped
}

TEST_F(WorkerPoolTest, InterruptsAPagePastItsLimitOnce) {
  // A grace long enough that a loaded machine still sees the page stop in it.
  WorkerPool pool(application_, platform_, Short(1, 4, 10s));
  ASSERT_EQ(pool.Submit(Page("/overdue"), {}, answers_.Make()), PageRunner::Queued::kYes);
  // The page's own answer: it stopped when asked, so its worker stays.
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 /overdue"});
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(platform_.interrupts, 1);
  EXPECT_EQ(platform_.started, 1);
}

TEST_F(WorkerPoolTest, GivesUpAPageThatWillNotStopAndReplacesItsWorker) {
  WorkerPool pool(application_, platform_, Short(1, 1));
  ASSERT_EQ(pool.Submit(Page("/stuck"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 script timeout, worker given up"});
  // A new worker answers while the given-up one still holds its thread.
  WaitUntil([&] { return platform_.started >= 2; });
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(2).back(), "200 /ok");
  EXPECT_EQ(platform_.started, 2);
  // Once it ends, its own late answer is dropped and nothing is left behind.
  platform_.LetGo();
  WaitUntil([&] { return platform_.ended >= 1; });
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(answers_.Wait(2).size(), 2u);
}

TEST_F(WorkerPoolTest, FreezesAGivenUpPageOnceItCanAndKeepsCountingIt) {
  WorkerPool pool(application_, platform_, Short(1, 1));
  ASSERT_EQ(pool.Submit(Page("/stuck"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 script timeout, worker given up"});
  WaitUntil([&] { return platform_.freezes >= 3; });
  // Asked until it could be, then never again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(platform_.freezes, 3);
  // Replaced while it holds its thread, and still counted: left behind at the end.
  WaitUntil([&] { return platform_.started >= 2; });
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(2).back(), "200 /ok");
  EXPECT_EQ(pool.Stop([] {}), 1);
  platform_.LetGo();
}

TEST_F(WorkerPoolTest, PastMaxAbandonedNoWorkerIsLeft) {
  WorkerPool pool(application_, platform_, Short(1, 0));
  ASSERT_EQ(pool.Submit(Page("/stuck"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 script timeout, worker given up"});
  EXPECT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kNoWorker);
  EXPECT_EQ(platform_.started, 1);
  // Stop leaves the given-up worker behind and says so.
  EXPECT_EQ(pool.Stop([] {}), 1);
  platform_.LetGo();
}

TEST_F(WorkerPoolTest, ReplacesAWorkerThatDiesInThePage) {
  WorkerPool pool(application_, platform_, Short(1, 0));
  ASSERT_EQ(pool.Submit(Page("/dies"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 worker died"});
  WaitUntil([&] { return platform_.started >= 2; });
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(2).back(), "200 /ok");
  EXPECT_EQ(pool.Stop([] {}), 0);
}

TEST_F(WorkerPoolTest, PagesOfOneSessionRunOneAtATime) {
  WorkerPool pool(application_, platform_, Short(4, 4));
  for (int i = 0; i < 42; ++i) ASSERT_EQ(pool.Submit(Page("/count"), {}, answers_.Make()), PageRunner::Queued::kYes);
  std::vector<std::string> got = answers_.Wait(42);
  EXPECT_EQ(got, std::vector<std::string>(42, "200 /count"));
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(platform_.count, 42);
  EXPECT_EQ(platform_.mostRunning, 1);
}

TEST_F(WorkerPoolTest, WaitingForASessionHoldsUpNoOtherPage) {
  WorkerPool pool(application_, platform_, Short(2, 4));
  ASSERT_EQ(pool.Submit(Page("/hold"), {}, answers_.Make()), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.holding.load(); });
  // More pages of the held session than there are workers: they wait outside them.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(pool.Submit(Page("/count"), {}, answers_.Make()), PageRunner::Queued::kYes);
  ASSERT_EQ(pool.Submit(Page("/other"), {}, answers_.Make()), PageRunner::Queued::kYes);
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  std::vector<std::string> got = answers_.Wait(2);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"200 /ok", "200 /other"}));
  EXPECT_EQ(platform_.count, 0);
  platform_.LetGo();
  got = answers_.Wait(8);
  EXPECT_EQ(got.size(), 8u);
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(platform_.count, 5);
}

TEST_F(WorkerPoolTest, APageWaitingPastItsLimitGetsTheTimeoutAnswer) {
  WorkerPool::Limits limits = Short(2, 4);
  limits.sessionWait = 50ms;
  WorkerPool pool(application_, platform_, limits);
  ASSERT_EQ(pool.Submit(Page("/hold"), {}, answers_.Make()), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.holding.load(); });
  ASSERT_EQ(pool.Submit(Page("/count"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 script timeout waiting for its session"});
  platform_.LetGo();
  EXPECT_EQ(answers_.Wait(2).back(), "200 /hold");
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(platform_.count, 0);  // it never ran
}

TEST_F(WorkerPoolTest, AGivenUpPagePassesItsSessionOn) {
  WorkerPool pool(application_, platform_, Short(2, 4));
  ASSERT_EQ(pool.Submit(Page("/stuck?session"), {}, answers_.Make()), PageRunner::Queued::kYes);
  // Its turn taken before the next page of the session comes.
  WaitUntil([&] { return platform_.stuckInSession.load(); });
  ASSERT_EQ(pool.Submit(Page("/count"), {}, answers_.Make()), PageRunner::Queued::kYes);
  std::vector<std::string> got = answers_.Wait(2);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"200 /count", "500 script timeout, worker given up"}));
  platform_.LetGo();
  WaitUntil([&] { return platform_.ended >= 1; });
  EXPECT_EQ(pool.Stop([] {}), 0);
}

// Pages whose clients left while they waited are not run: each answer says
// so, for the connection's log, and the next page runs at once.
TEST_F(WorkerPoolTest, SkipsAQueuedPageWhoseClientHasGone) {
  WorkerPool pool(application_, platform_, Short(1, 0));
  for (int i = 0; i < 5; ++i) {
    auto answer = answers_.Make();
    answer->Gone();
    ASSERT_EQ(pool.Submit(Page("/ok"), {}, answer), PageRunner::Queued::kYes);
  }
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  std::vector<std::string> expected(5, "503 page not run");
  expected.push_back("200 /ok");
  EXPECT_EQ(answers_.Wait(6), expected);
  EXPECT_EQ(platform_.runs, 1);
  EXPECT_EQ(pool.Stop([] {}), 0);
}

// One whose client leaves while it waits for its session's turn is not run
// when the turn comes to it, and passes the turn on.
TEST_F(WorkerPoolTest, APageWhoseClientLeftWhileItWaitedForItsSessionPassesItsTurnOn) {
  WorkerPool pool(application_, platform_, Short(2, 4));
  ASSERT_EQ(pool.Submit(Page("/hold"), {}, answers_.Make()), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.holding.load(); });
  auto left = answers_.Make();
  ASSERT_EQ(pool.Submit(Page("/count"), {}, left), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.runs >= 2; });  // it waits for the turn
  left->Gone();
  ASSERT_EQ(pool.Submit(Page("/count"), {}, answers_.Make()), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.runs >= 3; });
  platform_.LetGo();
  std::vector<std::string> got = answers_.Wait(3);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"200 /count", "200 /hold", "503 page not run"}));
  EXPECT_EQ(platform_.count, 1);
  EXPECT_EQ(pool.Stop([] {}), 0);
}

// The gate alone: seats up to its limit; past it a page waits until a seat
// is given back or has been held longer than a page runs; a closed seat
// takes none, and giving back what is not held changes nothing.
TEST(PageGateTest, SeatsToItsLimitAndPastItOnceASeatIsHeldTooLong) {
  PageGate gate(1, 20ms);
  PageGate::Seat a, b, c;
  gate.Enter(a);
  gate.Enter(a);  // held already: not a second seat
  EXPECT_EQ(gate.Taken(), 1u);
  gate.Enter(b);  // a has held its seat too long by now
  EXPECT_EQ(gate.Taken(), 2u);
  gate.Leave(a);
  gate.Leave(a);
  gate.Leave(b);
  EXPECT_EQ(gate.Taken(), 0u);
  gate.Enter(c);
  gate.Close(c);
  EXPECT_EQ(gate.Taken(), 0u);
  gate.Enter(c);
  EXPECT_EQ(gate.Taken(), 0u);  // closed: it takes none again
}

// Many threads through a gate of 2: never more than 2 inside, and each
// seat given back lets a waiting one in long before its deadline.
TEST(PageGateTest, LetsAWaitingThreadInWhenASeatIsGivenBack) {
  PageGate gate(2, 20s);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      PageGate::Seat seat;
      for (int i = 0; i < 50; ++i) {
        gate.Enter(seat);
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
        gate.Leave(seat);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most, 2);
  EXPECT_EQ(gate.Taken(), 0u);
}

// With a gate of one seat that counts for long (so that a seat never given
// back shows as a page not answered within the test's bound).
WorkerPool::Limits OneAtATime(unsigned threads) {
  WorkerPool::Limits limits = Short(threads, 4);
  limits.running = 1;
  limits.slowPage = 30s;
  return limits;
}

TEST_F(WorkerPoolTest, RunsNoMorePagesAtOnceThanItsGateSeats) {
  WorkerPool pool(application_, platform_, OneAtATime(4));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(pool.Submit(Page("/busy"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(16).size(), 16u);
  EXPECT_EQ(pool.Stop([] {}), 0);
  EXPECT_EQ(platform_.mostBusy, 1);
}

TEST_F(WorkerPoolTest, APageWaitingForItsClientGivesItsSeatToAnother) {
  WorkerPool pool(application_, platform_, OneAtATime(2));
  auto streamed = answers_.Make(0);
  ASSERT_EQ(pool.Submit(Page("/stream"), {}, streamed), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.draining.load(); });
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"200 /ok"});
  streamed->Sent(1);  // the client takes the piece: the page takes a seat again and ends
  EXPECT_EQ(answers_.Wait(2).back(), "streamed");
  EXPECT_EQ(pool.Stop([] {}), 0);
}

// A page that runs on (here: until the test lets it go) holds its seat for
// slowPage at the most: the next page runs beside it.
TEST_F(WorkerPoolTest, ASlowPageHoldsTheNextBackForSlowPageAtTheMost) {
  WorkerPool::Limits limits = OneAtATime(2);
  limits.slowPage = 20ms;
  WorkerPool pool(application_, platform_, limits);
  ASSERT_EQ(pool.Submit(Page("/hold"), {}, answers_.Make()), PageRunner::Queued::kYes);
  WaitUntil([&] { return platform_.holding.load(); });
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"200 /ok"});
  platform_.LetGo();
  EXPECT_EQ(answers_.Wait(2).back(), "200 /hold");
  EXPECT_EQ(pool.Stop([] {}), 0);
}

TEST_F(WorkerPoolTest, TheSeatOfAWorkerThatDiedIsGivenBack) {
  WorkerPool pool(application_, platform_, OneAtATime(2));
  ASSERT_EQ(pool.Submit(Page("/dies"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 worker died"});
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(2).back(), "200 /ok");
  EXPECT_EQ(pool.Stop([] {}), 0);
}

TEST_F(WorkerPoolTest, TheSeatOfAGivenUpPageIsGivenBack) {
  WorkerPool pool(application_, platform_, OneAtATime(2));
  ASSERT_EQ(pool.Submit(Page("/stuck"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(1), std::vector<std::string>{"500 script timeout, worker given up"});
  ASSERT_EQ(pool.Submit(Page("/ok"), {}, answers_.Make()), PageRunner::Queued::kYes);
  EXPECT_EQ(answers_.Wait(2).back(), "200 /ok");
  platform_.LetGo();
  WaitUntil([&] { return platform_.ended >= 1; });
  EXPECT_EQ(pool.Stop([] {}), 0);
}

}  // namespace
}  // namespace vexlo::server
