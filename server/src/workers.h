// The page workers: N threads, each a single-threaded apartment that runs one
// request at a time from a shared queue, and a watchdog that stops pages that
// outrun Server.ScriptTimeout.
#pragma once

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

namespace vexlo::server {

class WorkerPool {
 public:
  // Called once per request, from a worker or the watchdog thread.
  using Reply = std::function<void(HttpAnswer)>;

  WorkerPool(Site& site, unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a request; false (and no reply) when the queue is full. The
  // answer comes either whole through reply or in parts.
  bool Submit(HttpRequest request, Reply reply, AnswerParts parts);

  // Finishes the queued and running pages, then, with every worker idle and
  // before any leaves its apartment, runs check (on the calling thread).
  // Returns the number of workers left behind on a page that would not stop.
  int Stop(const std::function<void()>& check);

 private:
  struct Job;
  struct Worker;
  void Start(Worker& w);
  void Loop(Worker& w);
  void Watch();

  Site& site_;
  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool stopping_ = false;
  bool release_ = false;
  unsigned idle_at_end_ = 0;
  unsigned abandoned_ = 0;
  std::thread watchdog_;
};

}  // namespace vexlo::server
