// What Mutex and ConditionVariable hold where they are the standard
// library's (so the thread sanitizer knows them as they are).
#pragma once

#include <condition_variable>
#include <mutex>

namespace vexlo::platform::detail {

struct MutexState {
  std::mutex mutex;
};

struct ConditionState {
  std::condition_variable cv;
};

}  // namespace vexlo::platform::detail
