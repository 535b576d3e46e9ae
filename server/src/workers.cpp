#include "workers.h"

#include "vexlo/platform/com.h"
// clang-format off
#include <activscp.h>
// clang-format on

#include <cstdio>

#include "log.h"

namespace vexlo::server {

namespace {

constexpr std::size_t kMaxQueue = 1024;
// After the time limit, how long a page that cannot be interrupted may run
// on before its worker is given up and replaced.
constexpr auto kGrace = std::chrono::seconds(5);
constexpr auto kTick = std::chrono::milliseconds(100);

}  // namespace

struct WorkerPool::Job {
  HttpRequest request;
  Reply reply;
  AnswerParts parts;    // to the connection
  AnswerParts guarded;  // what the page gets: the same, once the whole answer is not sent
  std::atomic<bool> answered{false};
  std::atomic<bool> streaming{false};

  void Answer(HttpAnswer a) {
    if (a.streamed) return;
    if (!answered.exchange(true)) {
      reply(std::move(a));
    } else if (streaming.exchange(false)) {
      // Given up after its head was sent: the answer ends where it is.
      parts.end(a.log_note);
    }
  }
};

struct WorkerPool::Worker {
  std::thread thread;
  PageWatch watch;
  std::shared_ptr<Job> current;  // under watch.mutex
  std::chrono::steady_clock::time_point interrupted_at;
  std::atomic<bool> abandoned{false};
};

WorkerPool::WorkerPool(Site& site, unsigned threads) : site_(site) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.push_back(std::make_unique<Worker>());
    Start(*workers_.back());
  }
  watchdog_ = std::thread([this] { Watch(); });
}

WorkerPool::~WorkerPool() {
  if (watchdog_.joinable()) Stop([] {});
}

void WorkerPool::Start(Worker& w) {
  w.thread = std::thread([this, &w] { Loop(w); });
}

bool WorkerPool::Submit(HttpRequest request, Reply reply, AnswerParts parts) {
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->reply = std::move(reply);
  job->parts = std::move(parts);
  Job* j = job.get();
  job->guarded.head = [j](HttpAnswer head) {
    if (j->answered.exchange(true)) return;
    j->streaming = true;
    j->parts.head(std::move(head));
  };
  job->guarded.piece = [j](std::string bytes) {
    if (j->streaming) j->parts.piece(std::move(bytes));
  };
  job->guarded.end = [j](std::string note) {
    if (j->streaming.exchange(false)) j->parts.end(std::move(note));
  };
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= kMaxQueue) return false;
    queue_.push_back(std::move(job));
  }
  work_cv_.notify_one();
  return true;
}

void WorkerPool::Loop(Worker& w) {
  // One apartment per worker: a page, its engine and the objects it creates
  // live and die on this thread.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_cv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    {
      std::lock_guard lock(w.watch.mutex);
      w.current = job;
    }
    HttpAnswer answer = HandleRequest(site_, job->request, w.watch, job->guarded);
    {
      std::lock_guard lock(w.watch.mutex);
      w.current.reset();
    }
    job->Answer(std::move(answer));
    // A worker given up by the watchdog has been replaced; it only ends.
    if (w.abandoned) {
      if (SUCCEEDED(init)) CoUninitialize();
      return;
    }
  }
  {
    std::unique_lock lock(mutex_);
    ++idle_at_end_;
    done_cv_.notify_all();
    work_cv_.wait(lock, [&] { return release_; });
  }
  if (SUCCEEDED(init)) CoUninitialize();
}

void WorkerPool::Watch() {
  bool told_no_interrupt = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (done_cv_.wait_for(lock, kTick, [&] { return release_; })) return;
    }
    auto now = std::chrono::steady_clock::now();
    std::vector<Worker*> give_up;
    {
      std::lock_guard lock(mutex_);
      for (auto& wp : workers_) {
        Worker& w = *wp;
        if (w.abandoned) continue;
        std::lock_guard wl(w.watch.mutex);
        std::shared_ptr<PageState> st = w.watch.state;
        if (!st || st->closed || now < st->Deadline()) continue;
        if (!w.watch.interrupted) {
          // Every call into the page's objects fails from now on, and the
          // engine is asked to stop the script where it is.
          st->timed_out = true;
          w.watch.interrupted = true;
          w.interrupted_at = now;
          if (w.watch.engine != nullptr) {
            EXCEPINFO ei{};
            HRESULT hr = w.watch.engine->InterruptScriptThread(SCRIPTTHREADID_BASE, &ei, 0);
            if (FAILED(hr) && !told_no_interrupt) {
              told_no_interrupt = true;
              char code[16];
              std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
              Log(std::string("the script engine cannot interrupt a script (0x") + code +
                  "): a page past its time limit stops at its next call into a page object");
            }
          }
        } else if (now - w.interrupted_at > kGrace && w.current) {
          give_up.push_back(&w);
        }
      }
    }
    for (Worker* w : give_up) {
      std::shared_ptr<Job> job;
      std::string page;
      {
        std::lock_guard wl(w->watch.mutex);
        job = w->current;
        if (w->watch.state) {
          page = w->watch.state->virtual_path;
          // Its calls all fail now, so an Application.Lock it holds is given back.
          site_.application.Release(w->watch.state.get());
        }
      }
      Log("page " + page + " would not stop after its time limit: its worker is given up and replaced");
      HttpAnswer a = ErrorAnswer(500, "The page ran longer than Server.ScriptTimeout and could not be stopped.");
      a.log_note = "script timeout, worker given up";
      if (job) job->Answer(std::move(a));
      std::lock_guard lock(mutex_);
      w->abandoned = true;
      w->thread.detach();
      ++abandoned_;
      workers_.push_back(std::make_unique<Worker>());
      Start(*workers_.back());
    }
  }
}

int WorkerPool::Stop(const std::function<void()>& check) {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_cv_.notify_all();
    // Workers given up while waiting are not waited for.
    done_cv_.wait(lock, [&] {
      unsigned n = 0;
      for (auto& w : workers_) n += w->abandoned ? 0u : 1u;
      return idle_at_end_ >= n;
    });
  }
  check();
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  work_cv_.notify_all();
  done_cv_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  for (auto& w : workers_) {
    if (!w->abandoned && w->thread.joinable()) w->thread.join();
  }
  return static_cast<int>(abandoned_);
}

}  // namespace vexlo::server
