// Counts of memory allocations made by this process, for the benchmark
// counters. Every allocation is counted, BSTRs included: on POSIX they come
// from malloc, which the counting file for glibc replaces; elsewhere only
// operator new is counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::bench {

struct AllocSnapshot {
  std::uint64_t allocs = 0;  // malloc, calloc, realloc to a new block, aligned forms, operator new
  std::uint64_t news = 0;    // of those, operator new
  std::uint64_t bytes = 0;   // bytes handed out
};

AllocSnapshot Allocs() noexcept;

// Bytes outstanding now, and the highest value since the last ResetPeak.
std::int64_t BytesOutstanding() noexcept;
std::int64_t PeakBytes() noexcept;
void ResetPeak() noexcept;

// Keeps freed memory in the process (no return of large blocks to the
// system between calls), so that every call is measured on a warm heap, as
// in a page host that has run for a while, and not on fresh pages.
void KeepHeapWarm() noexcept;

// Whether BSTR (malloc-level) allocations are part of the counts on this build.
bool CountsMalloc() noexcept;

}  // namespace vexlo::bench
