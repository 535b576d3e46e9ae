// The worker pool's decisions that need no threads of their own: the queue
// of requests waiting for a worker, bounded in count and in bytes, and what
// the watchdog does with a page past its time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace vexlo::server {

// Not thread-safe: the pool's lock guards it.
template <class T>
class WorkQueue {
 public:
  WorkQueue(std::size_t maxItems, std::size_t maxBytes) : maxItems_(maxItems), maxBytes_(maxBytes) {}

  // Queues item, which holds bytes. Errors: false, and nothing queued, when
  // that passes either limit.
  bool Push(T item, std::size_t bytes) {
    if (items_.size() + held_ >= maxItems_ || bytes > maxBytes_ - bytes_) return false;
    bytes_ += bytes;
    items_.emplace_back(std::move(item), bytes);
    return true;
  }
  // The oldest item, or none.
  std::optional<T> Pop() {
    if (items_.empty()) return std::nullopt;
    auto [item, bytes] = std::move(items_.front());
    items_.pop_front();
    bytes_ -= bytes;
    return std::move(item);
  }
  // Counts an item taken out of the queue against its limits again while it
  // waits elsewhere (a page waiting for its session's turn), so waiting
  // cannot hold more than the queue may. Never refused: it fitted when it
  // came. Errors: none.
  void Hold(std::size_t bytes) {
    ++held_;
    bytes_ += bytes;
  }
  // Lets go of what Hold counted. Errors: none.
  void Unhold(std::size_t bytes) {
    --held_;
    bytes_ -= bytes;
  }
  bool empty() const { return items_.empty(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t maxItems_, maxBytes_;
  std::size_t bytes_ = 0;
  std::size_t held_ = 0;  // items held out of the queue (Hold)
  std::deque<std::pair<T, std::size_t>> items_;
};

using Clock = std::chrono::steady_clock;

enum class PageVerdict {
  kRuns,       // within its limit, or interrupted and within the grace after it
  kInterrupt,  // past its limit: stop the script where it is
  kGiveUp,     // interrupted and still running past the grace: give its worker up
};

// What the watchdog does with a running page whose limit is deadline, given
// when it was interrupted (none: not yet). Errors: none.
PageVerdict JudgePage(Clock::time_point now, Clock::time_point deadline, std::optional<Clock::time_point> interruptedAt,
                      Clock::duration grace);

// How many workers to start so the pool has threads live ones again, while
// the threads held by given-up pages are at most maxAbandoned and the pool
// is not stopping. Errors: none.
unsigned WorkersToStart(unsigned live, unsigned threads, unsigned abandoned, unsigned maxAbandoned, bool stopping);

}  // namespace vexlo::server
