// A lock and a condition variable for threads that hand work to one another.
// On Windows they are the system's slim reader/writer lock and condition
// variable: under Wine these wait and wake on futexes without a call to the
// Wine server, where the standard library's (built on Windows semaphores
// and events) take several per hand-over. Elsewhere they are the standard
// library's. Both meet the standard's Lockable and condition-variable
// shapes, so std::lock_guard and std::unique_lock take them.
#pragma once

#include <chrono>
#include <mutex>

#include "vexlo/platform/detail/sync_state.h"

namespace vexlo::platform {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  // Takes the lock when it is free. Errors: false when another holds it.
  bool try_lock() noexcept;

 private:
  friend class ConditionVariable;
  detail::MutexState state_;
};

class ConditionVariable {
 public:
  using Clock = std::chrono::steady_clock;

  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Wakes one waiting thread (none: nothing happens).
  void notify_one() noexcept;
  void notify_all() noexcept;

  // Lets go of lock (held) until woken, possibly for nothing, then holds it
  // again. Errors: none.
  void wait(std::unique_lock<Mutex>& lock) noexcept;
  // As wait, until deadline at the latest. Errors: false when it passed.
  bool WaitUntil(std::unique_lock<Mutex>& lock, Clock::time_point deadline) noexcept;

  template <class Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  // Whether ready() held by deadline. Errors: none.
  template <class Predicate>
  bool wait_until(std::unique_lock<Mutex>& lock, Clock::time_point deadline, Predicate ready) {
    while (!ready()) {
      if (!WaitUntil(lock, deadline)) return ready();
    }
    return true;
  }
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::unique_lock<Mutex>& lock, std::chrono::duration<Rep, Period> d, Predicate ready) {
    return wait_until(lock, Clock::now() + std::chrono::duration_cast<Clock::duration>(d), ready);
  }

 private:
  detail::ConditionState state_;
};

}  // namespace vexlo::platform
