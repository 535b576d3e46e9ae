// A hook on the C allocator of this binary, for the tests, the fuzz targets
// and the benchmarks: counts allocations, records the largest request and
// can make one of them fail (the tests), and keeps totals and the bytes
// outstanding (the benchmarks' counters). operator new and the Automation
// strings both draw from malloc, so this reaches every allocation of the
// code under test. Where the allocator cannot be replaced (not glibc), only
// operator new is hooked and AllocHookAvailable is false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::test {

// Whether the hook is built in and in effect: not under a tool that replaces
// the allocator from outside (valgrind).
bool AllocHookAvailable() noexcept;

// Starts counting afresh: no failure armed, counters zero.
void ResetAllocHook() noexcept;
// Makes the nth allocation from now fail (1: the next one), and only that one.
void FailAllocation(long nth) noexcept;
// Disarms the failure, keeping whether it happened.
void DisarmAllocation() noexcept;
// Whether the armed failure has happened.
bool AllocationFailed() noexcept;

// Since the last reset: the number of allocations and the largest size asked.
long Allocations() noexcept;
std::size_t LargestAllocation() noexcept;

// Totals since the process began, for the benchmarks: allocs counts every
// block handed out (malloc, calloc, realloc to a new block, the aligned
// forms, operator new), news those of operator new, bytes their sizes as
// the allocator gives them. Exact on one thread, as the benchmarks run;
// other threads may blur them, never corrupt memory. Errors: none.
struct AllocTotals {
  std::uint64_t allocs = 0;
  std::uint64_t news = 0;
  std::uint64_t bytes = 0;
};
AllocTotals Allocated() noexcept;

// Bytes outstanding now, and the highest value since the last ResetPeak.
// Errors: none.
std::int64_t BytesOutstanding() noexcept;
std::int64_t PeakBytes() noexcept;
void ResetPeak() noexcept;

// Keeps freed memory in the process (no return of large blocks to the
// system between calls), so that every call is measured on a warm heap, as
// in a page host that has run for a while, and not on fresh pages. Does
// nothing where the allocator is not glibc's own. Errors: none.
void KeepHeapWarm() noexcept;

}  // namespace vexlo::test
