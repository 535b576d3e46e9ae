// The hook's counters and the test's controls. The allocator entry points
// that count are in alloc_hook_libc.cpp (plain builds with glibc),
// alloc_hook_wrap.cpp (sanitized builds) or alloc_hook_new.cpp (elsewhere).
#include "alloc_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "alloc_counters.h"

namespace vexlo::test {
namespace {

std::atomic<long> gAllocations{0};
std::atomic<long> gFailAt{0};  // 0: none armed
std::atomic<bool> gFailed{false};
std::atomic<std::size_t> gLargest{0};

}  // namespace

AllocTotals Allocated() noexcept {
  return {detail::gBlocks.load(std::memory_order_relaxed), detail::gNews.load(std::memory_order_relaxed),
          detail::gBytes.load(std::memory_order_relaxed)};
}
std::int64_t BytesOutstanding() noexcept { return detail::gOutstanding.load(std::memory_order_relaxed); }
std::int64_t PeakBytes() noexcept { return detail::gPeak.load(std::memory_order_relaxed); }
void ResetPeak() noexcept {
  detail::gPeak.store(detail::gOutstanding.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool CountTestAllocation(std::size_t size) noexcept {
  long n = ++gAllocations;
  std::size_t seen = gLargest.load(std::memory_order_relaxed);
  while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
  }
  long at = gFailAt.load(std::memory_order_relaxed);
  if (at != 0 && n == at) {
    gFailed = true;
    return true;
  }
  return false;
}

bool AllocHookAvailable() noexcept {
  // Live only when this binary's malloc is the one called: a tool that
  // replaces the allocator (valgrind without somalloc=nouserintercepts)
  // bypasses it. The call goes through a volatile pointer so that it is made.
  static void* (*volatile allocate)(std::size_t) = &std::malloc;
  detail::gCounting = true;
  long before = gAllocations.load();
  void* p = allocate(1);
  bool live = gAllocations.load() > before;
  std::free(p);
  return live;
}

void ResetAllocHook() noexcept {
  detail::gCounting = true;
  gFailAt = 0;
  gFailed = false;
  gAllocations = 0;
  gLargest = 0;
}

void FailAllocation(long nth) noexcept {
  detail::gCounting = true;
  gFailed = false;
  gFailAt = gAllocations.load() + nth;
}

void DisarmAllocation() noexcept { gFailAt = 0; }

bool AllocationFailed() noexcept { return gFailed.load(); }
long Allocations() noexcept { return gAllocations.load(); }
std::size_t LargestAllocation() noexcept { return gLargest.load(); }

}  // namespace vexlo::test
