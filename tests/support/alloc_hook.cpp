// The hook's counters and the test's controls. The allocator entry points
// that count are in alloc_hook_libc.cpp (plain builds) or alloc_hook_wrap.cpp
// (sanitized builds).
#include "alloc_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace vexlo::test {
namespace {

std::atomic<long> allocations{0};
std::atomic<long> failAt{0};  // 0: none armed
std::atomic<bool> failed{false};
std::atomic<std::size_t> largest{0};

}  // namespace

bool CountAllocation(std::size_t size) noexcept {
  long n = ++allocations;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
  long at = failAt.load(std::memory_order_relaxed);
  if (at != 0 && n == at) {
    failed = true;
    return true;
  }
  return false;
}

bool AllocHookAvailable() noexcept {
  // Live only when this binary's malloc is the one called: a tool that
  // replaces the allocator (valgrind without somalloc=nouserintercepts)
  // bypasses it. The call goes through a volatile pointer so that it is made.
  static void* (*volatile allocate)(std::size_t) = &std::malloc;
  long before = allocations.load();
  void* p = allocate(1);
  bool live = allocations.load() > before;
  std::free(p);
  return live;
}

void ResetAllocHook() noexcept {
  failAt = 0;
  failed = false;
  allocations = 0;
  largest = 0;
}

void FailAllocation(long nth) noexcept {
  failed = false;
  failAt = allocations.load() + nth;
}

void DisarmAllocation() noexcept { failAt = 0; }

bool AllocationFailed() noexcept { return failed.load(); }
long Allocations() noexcept { return allocations.load(); }
std::size_t LargestAllocation() noexcept { return largest.load(); }

}  // namespace vexlo::test
