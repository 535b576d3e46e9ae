#include "vexlo/platform/sync.h"

namespace vexlo::platform {

void Mutex::lock() noexcept { state_.mutex.lock(); }
void Mutex::unlock() noexcept { state_.mutex.unlock(); }
bool Mutex::try_lock() noexcept { return state_.mutex.try_lock(); }

void ConditionVariable::notify_one() noexcept { state_.cv.notify_one(); }
void ConditionVariable::notify_all() noexcept { state_.cv.notify_all(); }

namespace {

// The standard condition variable waits on the standard mutex inside ours:
// lent for the wait, still held by the caller's lock after it.
struct Lent {
  explicit Lent(std::mutex& m) : inner(m, std::adopt_lock) {}
  ~Lent() { static_cast<void>(inner.release()); }
  std::unique_lock<std::mutex> inner;
};

}  // namespace

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept {
  Lent lent(lock.mutex()->state_.mutex);
  state_.cv.wait(lent.inner);
}

bool ConditionVariable::WaitUntil(std::unique_lock<Mutex>& lock, Clock::time_point deadline) noexcept {
  Lent lent(lock.mutex()->state_.mutex);
  return state_.cv.wait_until(lent.inner, deadline) == std::cv_status::no_timeout;
}

}  // namespace vexlo::platform
