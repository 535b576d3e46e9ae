// The page workers: N threads, each running one request at a time from a
// shared queue, and a watchdog that stops pages that outrun
// Server.ScriptTimeout, gives up those that will not stop and replaces
// workers that are given up or die. The threads themselves and what a page
// needs around it on one (an apartment) are the platform's (WorkerPlatform);
// a page's script is stopped through its state (PageState::interrupt).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vexlo/platform/com.h"
#include "vexlo/platform/sync.h"
#include "vexlo/server/http/answer.h"
#include "vexlo/server/http/messages.h"
#include "vexlo/server/http/page_runner.h"
#include "vexlo/server/page/page_state.h"
#include "vexlo/server/page/sessions.h"
#include "vexlo/server/page/work_queue.h"

namespace vexlo::server {

// What the watchdog sees of the page a worker is running.
struct PageWatch {
  std::mutex mutex;
  std::shared_ptr<PageState> state;  // its interrupt stops the page's script
  bool interrupted = false;
  // Pages of one session run one at a time, as pages expect. Asks for the
  // turn of session for the page being run: true when it has it (until the
  // page ends); false when another page of the session runs: the pool then
  // holds the request, outside any worker, and runs it again from its start
  // once that page has ended, so the caller returns at once, having run
  // nothing. Set by the pool; safe from the page's thread. Errors: none.
  std::function<bool(const std::shared_ptr<Session>&)> takeTurn;
};

// A thread the platform started for a worker.
class WorkerThread {
 public:
  virtual ~WorkerThread() = default;
  // Whether the thread has ended: its work returned, or it died in the
  // middle of a page. Errors: none.
  virtual bool Ended() = 0;
  // Waits until it has ended. Errors: none.
  virtual void Join() = 0;
};

// What the pool needs of the platform.
class WorkerPlatform {
 public:
  virtual ~WorkerPlatform() = default;
  // A thread that runs work with what pages need around them; null (and
  // logged) when none can be started.
  virtual std::unique_ptr<WorkerThread> Start(std::function<void()> work) = 0;
  // Runs the page of one request, routed as route, on a worker's thread,
  // and gives its answer into answer, whole or streamed; nothing when the
  // page waits for its session's turn (PageWatch::takeTurn). Errors: none
  // (every failure is an answer).
  virtual void Run(const HttpRequest& request, const PageRoute& route, PageWatch& watch, AnswerSink& answer) = 0;
  // Stops for good the thread of a page given up that runs on, so that it
  // uses no CPU: only where it holds nothing another thread may wait for
  // (in the script engine's own code), on the watchdog's thread. What it
  // holds (its stack, the page's objects) stays until the host ends.
  // Errors: false when it is not at such a point now (the watchdog asks
  // again on its next round) or cannot be stopped.
  virtual bool Freeze(WorkerThread& thread, PageWatch& watch) = 0;
};

// How many pages run at once, however many workers there are. Under Wine
// the script engines allocate from the process heap, whose one lock makes
// pages on several threads slower together than one after another; the
// pool takes a seat here around each page, and gives it back while the
// page waits for its client to take what it streams. A seat held longer
// than a page usually runs no longer counts, so that a slow page, or one
// that waits for another page (at an Application.Lock, say), holds the
// rest back for that long at the most.
class PageGate {
 public:
  // What one worker holds of the gate; guarded by the gate's lock.
  struct Seat {
    bool held = false;
    bool closed = false;  // its worker is given up: it takes no seat again
    Clock::time_point since;
  };

  // limit: the pages that run at once (0: no limit); slowAfter: how long a
  // seat counts.
  PageGate(unsigned limit, Clock::duration slowAfter) : limit_(limit), slowAfter_(slowAfter) {}

  // Takes a seat for seat once fewer than the limit are held that were
  // taken less than slowAfter ago; a closed seat takes none. Errors: none.
  void Enter(Seat& seat);
  // Gives back what seat holds (nothing: nothing happens). Errors: none.
  void Leave(Seat& seat);
  // Gives back what seat holds, for good. Errors: none.
  void Close(Seat& seat);
  // The seats held now, slow ones too. Errors: none.
  unsigned Taken();

 private:
  // Gives back what seat holds, closing it first when close is set.
  void Give(Seat& seat, bool close);

  const unsigned limit_;
  const Clock::duration slowAfter_;
  platform::Mutex mutex_;
  platform::ConditionVariable free_;
  std::vector<const Seat*> held_;
};

class WorkerPool : public PageRunner {
 public:
  struct Limits {
    unsigned threads = 4;
    unsigned maxAbandoned = 4;  // given-up pages whose workers are replaced
    std::size_t maxQueueBytes = 64 * 1024 * 1024;
    // After the time limit, how long a page that cannot be interrupted may
    // run on before its worker is given up and replaced.
    std::chrono::steady_clock::duration grace = std::chrono::seconds(5);
    std::chrono::steady_clock::duration tick = std::chrono::milliseconds(100);  // of the watchdog
    // How long a page may wait for the turn of its session: as long as a
    // page may run before it sets a limit of its own (Server.ScriptTimeout).
    std::chrono::steady_clock::duration sessionWait = std::chrono::seconds(kDefaultScriptTimeout);
    // Pages that run at once (PageGate; 0: as many as there are workers),
    // and how long a page runs before it no longer holds others back: many
    // times what a page usually takes (about a millisecond under Wine).
    unsigned running = 0;
    std::chrono::steady_clock::duration slowPage = std::chrono::milliseconds(20);
  };

  // Starts the workers and the watchdog. application gives back the locks
  // of a page given up.
  WorkerPool(Application& application, WorkerPlatform& platform, const Limits& limits);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a request for a worker; the worker, or the watchdog when it gives
  // the page up, gives its answer.
  Queued Submit(HttpRequest request, PageRoute route, std::shared_ptr<AnswerSink> answer) override;

  // Finishes the queued and running pages, then, with every worker idle and
  // before any leaves its thread, runs check (on the calling thread).
  // Returns the number of workers left behind on a page that would not stop.
  int Stop(const std::function<void()>& check);

 private:
  struct Job;
  struct Worker;
  // The pages of one session: the one whose turn it is (running, or next to
  // run) and those waiting for it, oldest first.
  struct Turn {
    const Job* holder = nullptr;
    std::deque<std::shared_ptr<Job>> waiting;
  };
  void Start();  // under mutex_
  bool TakeTurn(Worker& w, const std::shared_ptr<Session>& session);
  // Passes each turn the job holds to the next page waiting for it. Under mutex_.
  void ReleaseTurns(Job& job);
  // Answers the pages that have waited for their session's turn too long.
  void ExpireWaiting(Clock::time_point now);
  void Work(Worker& w);
  void Watch();
  void GiveUp(Worker& w, bool dead);
  // Freezes the threads of given-up pages that still run.
  void FreezeGivenUp();
  unsigned Live() const;  // under mutex_

  Application& application_;
  WorkerPlatform& platform_;
  Limits limits_;
  // The pool's own lock and wake-ups: a hand-over to a worker under Wine
  // takes no call to the Wine server with these.
  platform::Mutex mutex_;
  platform::ConditionVariable workCv_, doneCv_;
  PageGate gate_;
  WorkQueue<std::shared_ptr<Job>> queue_;
  std::deque<std::shared_ptr<Job>> ready_;  // pages whose turn came: run before the queue
  // The sessions with a page running or about to; the job holding a turn
  // keeps its session alive, so the address stays its own.
  std::map<const Session*, Turn> turns_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stopping_ = false;
  bool release_ = false;
  unsigned idleAtEnd_ = 0;
  unsigned abandoned_ = 0;  // given-up pages still holding their threads
  std::thread watchdog_;
};

}  // namespace vexlo::server
