#include <windows.h>

#include <algorithm>

#include "vexlo/platform/sync.h"

namespace vexlo::platform {

static_assert(sizeof(SRWLOCK) == sizeof(detail::MutexState) &&
              sizeof(CONDITION_VARIABLE) == sizeof(detail::ConditionState));

namespace {

PSRWLOCK Native(detail::MutexState& s) { return reinterpret_cast<PSRWLOCK>(&s.word); }
PCONDITION_VARIABLE Native(detail::ConditionState& s) { return reinterpret_cast<PCONDITION_VARIABLE>(&s.word); }

}  // namespace

void Mutex::lock() noexcept { AcquireSRWLockExclusive(Native(state_)); }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(Native(state_)); }
bool Mutex::try_lock() noexcept { return TryAcquireSRWLockExclusive(Native(state_)) != 0; }

void ConditionVariable::notify_one() noexcept { WakeConditionVariable(Native(state_)); }
void ConditionVariable::notify_all() noexcept { WakeAllConditionVariable(Native(state_)); }

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) noexcept {
  SleepConditionVariableSRW(Native(state_), Native(lock.mutex()->state_), INFINITE, 0);
}

bool ConditionVariable::WaitUntil(std::unique_lock<Mutex>& lock, Clock::time_point deadline) noexcept {
  auto now = Clock::now();
  if (now >= deadline) return false;
  // Rounded up, so a wait never ends before its deadline; below INFINITE.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  DWORD timeout = static_cast<DWORD>(std::min<decltype(ms)>(ms, INFINITE - 1));
  if (SleepConditionVariableSRW(Native(state_), Native(lock.mutex()->state_), timeout, 0)) return true;
  return Clock::now() < deadline;  // woken for nothing or timed out early: the caller looks again
}

}  // namespace vexlo::platform
