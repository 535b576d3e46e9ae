// The page workers: N threads, each a single-threaded apartment that runs one
// request at a time from a shared queue, and a watchdog that stops pages that
// outrun Server.ScriptTimeout.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange.h"
#include "page_run.h"
#include "runner.h"
#include "work_queue.h"

namespace vexlo::server {

class WorkerPool : public PageRunner {
 public:
  struct Limits {
    unsigned threads = 4;
    unsigned max_abandoned = 4;  // given-up pages whose workers are replaced
    std::size_t max_queue_bytes = 64 * 1024 * 1024;
  };

  WorkerPool(Site& site, const Limits& limits);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a request for a worker; the worker, or the watchdog when it gives
  // the page up, gives its answer.
  Queued Submit(HttpRequest request, std::shared_ptr<Answer> answer) override;

  // Finishes the queued and running pages, then, with every worker idle and
  // before any leaves its apartment, runs check (on the calling thread).
  // Returns the number of workers left behind on a page that would not stop.
  int Stop(const std::function<void()>& check);

 private:
  struct Job;
  struct Worker;
  static DWORD WINAPI ThreadMain(void* worker);
  void Start();  // under mutex_
  void Loop(Worker& w);
  void Watch();
  void GiveUp(Worker& w, bool dead);
  unsigned Live() const;  // under mutex_

  Site& site_;
  Limits limits_;
  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  WorkQueue<std::shared_ptr<Job>> queue_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stopping_ = false;
  bool release_ = false;
  unsigned idle_at_end_ = 0;
  unsigned abandoned_ = 0;  // given-up pages still holding their threads
  std::thread watchdog_;
};

}  // namespace vexlo::server
