// What Mutex and ConditionVariable hold on Windows: an SRWLOCK and a
// CONDITION_VARIABLE, each one pointer that starts as null (SRWLOCK_INIT,
// CONDITION_VARIABLE_INIT), kept as such so that this header needs no
// <windows.h>; sync_windows.cpp checks the sizes.
#pragma once

namespace vexlo::platform::detail {

struct MutexState {
  void* word = nullptr;
};

struct ConditionState {
  void* word = nullptr;
};

}  // namespace vexlo::platform::detail
