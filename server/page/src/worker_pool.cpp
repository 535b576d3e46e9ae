#include "vexlo/server/page/worker_pool.h"

#include <algorithm>
#include <utility>

#include "vexlo/server/http/error_answer.h"
#include "vexlo/server/http/log.h"
#include "vexlo/values/error.h"

namespace vexlo::server {

namespace {

constexpr std::size_t kMaxQueue = 1024;

std::size_t BytesOf(const HttpRequest& r) {
  std::size_t n = r.target.size() + r.body.size();
  for (const auto& [name, value] : r.headers) n += name.size() + value.size();
  return n;
}

}  // namespace

void PageGate::Enter(Seat& seat) {
  std::unique_lock lock(mutex_);
  if (seat.closed || seat.held) return;
  while (limit_ != 0) {
    Clock::time_point now = Clock::now();
    Clock::time_point firstSlow = Clock::time_point::max();
    unsigned counted = 0;
    for (const Seat* s : held_) {
      if (now - s->since >= slowAfter_) continue;
      ++counted;
      firstSlow = std::min(firstSlow, s->since + slowAfter_);
    }
    if (counted < limit_) break;
    free_.WaitUntil(lock, firstSlow);
  }
  seat.held = true;
  seat.since = Clock::now();
  held_.push_back(&seat);
}

void PageGate::Leave(Seat& seat) { Give(seat, false); }

void PageGate::Close(Seat& seat) { Give(seat, true); }

void PageGate::Give(Seat& seat, bool close) {
  {
    std::lock_guard lock(mutex_);
    // Closed under the same lock, so its worker cannot take a seat between.
    if (close) seat.closed = true;
    if (!seat.held) return;
    seat.held = false;
    held_.erase(std::find(held_.begin(), held_.end(), &seat));
  }
  // One seat came free: one waiting page may take it.
  free_.notify_one();
}

unsigned PageGate::Taken() {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(held_.size());
}

namespace {

// A page's answer as the page sees it while it holds a seat of the gate:
// waiting for its client to take what it streams, it gives the seat up.
class SeatedSink final : public AnswerSink {
 public:
  SeatedSink(AnswerSink& answer, PageGate& gate, PageGate::Seat& seat) : answer_(answer), gate_(gate), seat_(seat) {}
  void Give(HttpAnswer answer) override { answer_.Give(std::move(answer)); }
  void Head(AnswerHead head) override { answer_.Head(std::move(head)); }
  void Piece(std::string bytes) override { answer_.Piece(std::move(bytes)); }
  void End(std::string logNote) override { answer_.End(std::move(logNote)); }
  void Cut(std::string logNote) override { answer_.Cut(std::move(logNote)); }
  Drained Drain(Clock::time_point until) override {
    gate_.Leave(seat_);
    Drained d = answer_.Drain(until);
    gate_.Enter(seat_);
    return d;
  }
  bool Connected() const override { return answer_.Connected(); }

 private:
  AnswerSink& answer_;
  PageGate& gate_;
  PageGate::Seat& seat_;
};

}  // namespace

struct WorkerPool::Job {
  HttpRequest request;
  PageRoute route;  // as the HTTP side found it: not routed again
  std::shared_ptr<AnswerSink> answer;
  std::size_t bytes = 0;
  // The sessions whose turn this page holds. Under the pool's mutex.
  std::vector<std::shared_ptr<Session>> turns;
  Clock::time_point waitingSince{};  // when it first waited for a turn
};

struct WorkerPool::Worker {
  PageWatch watch;
  std::shared_ptr<Job> current;  // under watch.mutex
  std::chrono::steady_clock::time_point interruptedAt;
  std::atomic<bool> abandoned{false};  // given up (or found dead): no longer one of the pool's
  bool dead = false;                   // under the pool's mutex
  bool parked = false;                 // its page waits for a turn (TakeTurn); under the pool's mutex
  bool frozen = false;                 // given up and stopped where it stood; watchdog's own
  PageGate::Seat seat;                 // its place among the pages that run at once
  // Last: let go first, while what its thread may still use is there.
  std::unique_ptr<WorkerThread> thread;
};

WorkerPool::WorkerPool(Application& application, WorkerPlatform& platform, const Limits& limits)
    : application_(application),
      platform_(platform),
      limits_(limits),
      gate_(limits.running < limits.threads ? limits.running : 0, limits.slowPage),
      queue_(kMaxQueue, limits.maxQueueBytes) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < limits_.threads; ++i) Start();
  watchdog_ = std::thread([this] { Watch(); });
}

WorkerPool::~WorkerPool() {
  if (watchdog_.joinable()) Stop([] {});
}

void WorkerPool::Start() {
  auto w = std::make_unique<Worker>();
  w->watch.takeTurn = [this, worker = w.get()](const std::shared_ptr<Session>& s) { return TakeTurn(*worker, s); };
  // The worker's first step takes mutex_, held here until it is one of workers_.
  w->thread = platform_.Start([this, worker = w.get()] { Work(*worker); });
  if (!w->thread) return;
  workers_.push_back(std::move(w));
}

unsigned WorkerPool::Live() const {
  unsigned n = 0;
  for (const auto& w : workers_) n += w->abandoned ? 0u : 1u;
  return n;
}

WorkerPool::Queued WorkerPool::Submit(HttpRequest request, PageRoute route, std::shared_ptr<AnswerSink> answer) {
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->route = std::move(route);
  job->answer = std::move(answer);
  std::size_t bytes = job->bytes = BytesOf(job->request);
  {
    std::lock_guard lock(mutex_);
    if (Live() == 0) return Queued::kNoWorker;
    if (stopping_ || !queue_.Push(std::move(job), bytes)) return Queued::kFull;
  }
  workCv_.notify_one();
  return Queued::kYes;
}

void WorkerPool::Work(Worker& w) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      // While stopping, pages waiting for a turn are still to run.
      workCv_.wait(lock, [&] { return !ready_.empty() || !queue_.empty() || (stopping_ && turns_.empty()); });
      if (!ready_.empty()) {
        job = std::move(ready_.front());
        ready_.pop_front();
      } else if (auto next = queue_.Pop()) {
        job = std::move(*next);
      } else {
        break;
      }
    }
    // A client that left while its page waited takes no answer: the page is
    // not run (a session's turn passed on to it goes to the next page), and
    // the connection logs it so.
    if (!job->answer->Connected()) {
      {
        std::lock_guard lock(mutex_);
        ReleaseTurns(*job);
      }
      HttpAnswer skipped = ErrorAnswer(503, "The client had gone before its page ran.");
      skipped.logNote = "page not run";
      job->answer->Give(std::move(skipped));
      continue;
    }
    {
      std::lock_guard lock(w.watch.mutex);
      w.current = job;
    }
    // While the page waits for its client to take what it streams, another
    // page may run in its seat.
    SeatedSink sink(*job->answer, gate_, w.seat);
    gate_.Enter(w.seat);
    platform_.Run(job->request, job->route, w.watch, sink);
    gate_.Leave(w.seat);
    {
      std::lock_guard lock(w.watch.mutex);
      w.current.reset();
    }
    {
      std::lock_guard lock(mutex_);
      // A page that parked let go of its turns then; a turn it holds now was
      // passed to it since, for its next run, which may have begun on
      // another worker already.
      if (!std::exchange(w.parked, false)) ReleaseTurns(*job);
    }
    // A worker given up by the watchdog is no longer the pool's; it only ends.
    if (w.abandoned) {
      std::lock_guard lock(mutex_);
      --abandoned_;
      return;
    }
  }
  {
    std::unique_lock lock(mutex_);
    ++idleAtEnd_;
    doneCv_.notify_all();
    workCv_.wait(lock, [&] { return release_; });
  }
}

bool WorkerPool::TakeTurn(Worker& w, const std::shared_ptr<Session>& session) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(w.watch.mutex);
    job = w.current;
  }
  if (!job || !session) return true;
  std::lock_guard lock(mutex_);
  Turn& turn = turns_[session.get()];
  if (turn.holder == job.get()) return true;  // passed on to it while it waited
  if (turn.holder == nullptr) {
    turn.holder = job.get();
    job->turns.push_back(session);
    return true;
  }
  // Holding nothing while it waits: two pages never wait for each other.
  ReleaseTurns(*job);
  if (job->waitingSince == Clock::time_point{}) job->waitingSince = Clock::now();
  queue_.Hold(job->bytes);
  turn.waiting.push_back(std::move(job));
  w.parked = true;
  return false;
}

void WorkerPool::ReleaseTurns(Job& job) {
  unsigned passed = 0;
  for (std::shared_ptr<Session>& session : job.turns) {
    auto it = turns_.find(session.get());
    if (it == turns_.end() || it->second.holder != &job) continue;
    Turn& turn = it->second;
    if (turn.waiting.empty()) {
      turns_.erase(it);
      continue;
    }
    std::shared_ptr<Job> next = std::move(turn.waiting.front());
    turn.waiting.pop_front();
    queue_.Unhold(next->bytes);
    turn.holder = next.get();
    next->turns.push_back(std::move(session));
    ready_.push_back(std::move(next));
    ++passed;
  }
  job.turns.clear();
  // A worker for each page made ready, not every idle one; while stopping,
  // workers done with their last page wait on the same variable, so all.
  if (stopping_) {
    workCv_.notify_all();
  } else {
    for (; passed > 0; --passed) workCv_.notify_one();
  }
}

void WorkerPool::ExpireWaiting(Clock::time_point now) {
  std::vector<std::shared_ptr<Job>> late;
  {
    std::lock_guard lock(mutex_);
    for (auto& [session, turn] : turns_) {
      for (auto it = turn.waiting.begin(); it != turn.waiting.end();) {
        if (now - (*it)->waitingSince <= limits_.sessionWait) {
          ++it;
          continue;
        }
        queue_.Unhold((*it)->bytes);
        late.push_back(std::move(*it));
        it = turn.waiting.erase(it);
      }
    }
  }
  for (const std::shared_ptr<Job>& job : late) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.sessionWait).count();
    HttpAnswer a = ErrorAnswer(500, "The page waited longer than Server.ScriptTimeout (" + std::to_string(seconds) +
                                        " seconds) for another page of its session to end, and was not run.");
    a.logNote = "script timeout waiting for its session";
    job->answer->Give(std::move(a));
  }
}

void WorkerPool::Watch() {
  bool toldNoInterrupt = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (doneCv_.wait_for(lock, limits_.tick, [&] { return release_; })) return;
    }
    auto now = std::chrono::steady_clock::now();
    ExpireWaiting(now);
    std::vector<Worker*> giveUp;
    {
      std::lock_guard lock(mutex_);
      for (auto& wp : workers_) {
        Worker& w = *wp;
        if (w.abandoned) continue;
        std::lock_guard wl(w.watch.mutex);
        std::shared_ptr<PageState> st = w.watch.state;
        if (!st || st->closed) continue;
        std::optional<Clock::time_point> interruptedAt;
        if (w.watch.interrupted) interruptedAt = w.interruptedAt;
        PageVerdict verdict = JudgePage(now, st->Deadline(), interruptedAt, limits_.grace);
        if (verdict == PageVerdict::kInterrupt) {
          // Every call into the page's objects fails from now on, and the
          // engine is asked to stop the script where it is.
          st->timedOut = true;
          w.watch.interrupted = true;
          w.interruptedAt = now;
          HRESULT hr = st->interrupt();
          if (FAILED(hr) && !toldNoInterrupt) {
            toldNoInterrupt = true;
            Log("the script engine cannot interrupt a script (" + HexCode(hr) +
                "): a page past its time limit stops at its next call into a page object");
          }
        } else if (verdict == PageVerdict::kGiveUp && w.current) {
          giveUp.push_back(&w);
        }
      }
    }
    for (Worker* w : giveUp) GiveUp(*w, false);
    // A worker whose thread has ended while it was the pool's died on its
    // page (a script out of stack ends the thread where it stands).
    std::vector<Worker*> dead;
    {
      std::lock_guard lock(mutex_);
      for (auto& w : workers_) {
        if (!w->abandoned && w->thread->Ended()) dead.push_back(w.get());
      }
    }
    for (Worker* w : dead) GiveUp(*w, true);
    FreezeGivenUp();
    std::lock_guard lock(mutex_);
    // The pool keeps its size while the threads of given-up pages are few.
    for (unsigned n = WorkersToStart(Live(), limits_.threads, abandoned_, limits_.maxAbandoned, stopping_); n > 0;
         --n) {
      std::size_t before = workers_.size();
      Start();
      if (workers_.size() == before) break;
    }
  }
}

void WorkerPool::FreezeGivenUp() {
  std::vector<Worker*> running;
  {
    // Workers are only ever added, by this thread: the pointers stay good.
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) {
      if (w->abandoned && !w->dead && !w->frozen && !w->thread->Ended()) running.push_back(w.get());
    }
  }
  for (Worker* w : running) {
    std::string page;
    {
      std::lock_guard wl(w->watch.mutex);
      if (!w->current) continue;  // its page has ended: its thread ends too
      if (w->watch.state) page = w->watch.state->VirtualPath();
    }
    if (!platform_.Freeze(*w->thread, w->watch)) continue;
    w->frozen = true;
    Log("page " + page +
        ": its given-up worker is stopped where it stood and uses no CPU; its stack and the page's objects stay "
        "held until the host ends");
  }
}

void WorkerPool::GiveUp(Worker& w, bool dead) {
  std::shared_ptr<Job> job;
  std::string page;
  {
    std::lock_guard wl(w.watch.mutex);
    job = w.current;
    if (w.watch.state) {
      page = w.watch.state->VirtualPath();
      // Its calls all fail now, so an Application.Lock it holds is given back.
      application_.Release(w.watch.state.get());
    }
  }
  unsigned held = 0;
  {
    std::lock_guard lock(mutex_);
    w.abandoned = true;
    w.dead = dead;
    // A thread that died, or runs on given up, never gives its seat back itself.
    gate_.Close(w.seat);
    if (!dead) held = ++abandoned_;
    // Its calls all fail now: the next page of its session may run.
    if (job) ReleaseTurns(*job);
  }
  doneCv_.notify_all();  // Stop no longer waits for it
  HttpAnswer a;
  if (dead) {
    Log("page " + (page.empty() ? std::string("-") : page) +
        ": its worker thread ended in the middle of the page (out of stack?); the worker is replaced");
    a = ErrorAnswer(500, "The page's worker ended in the middle of the page.");
    a.logNote = "worker died";
  } else {
    std::string what = "page " + page + " would not stop after its time limit: its worker is given up";
    if (held > limits_.maxAbandoned) {
      Log(what + "; " + std::to_string(held) + " given-up pages hold their threads, more than --max-abandoned " +
          std::to_string(limits_.maxAbandoned) + ": not replaced (pages get 503 while no worker is left)");
    } else {
      Log(what + " and replaced");
    }
    a = ErrorAnswer(500, "The page ran longer than Server.ScriptTimeout and could not be stopped.");
    a.logNote = "script timeout, worker given up";
  }
  if (job) job->answer->Give(std::move(a));
}

int WorkerPool::Stop(const std::function<void()>& check) {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    workCv_.notify_all();
    // Workers given up while waiting are not waited for.
    doneCv_.wait(lock, [&] { return idleAtEnd_ >= Live(); });
  }
  check();
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  workCv_.notify_all();
  doneCv_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  std::unique_lock lock(mutex_);
  unsigned held = abandoned_;
  lock.unlock();
  // The watchdog has ended: nothing changes workers_ any more. A given-up
  // page that has since ended leaves a thread that is ending too.
  for (auto& w : workers_) {
    if (!w->abandoned || w->dead || held == 0) w->thread->Join();
  }
  return static_cast<int>(held);
}

}  // namespace vexlo::server
