// What the allocator entry points of the hook (alloc_hook_*.cpp) count,
// inline so that counting costs a benchmark's allocation no call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vexlo::test {

namespace detail {

// Off until a test first uses the controls: a binary that never does (the
// benchmarks) pays no locked increment per allocation.
inline std::atomic<bool> gCounting{false};

// The totals change by a load and a store, not a locked read-modify-write,
// so that counting costs no more than plain integers would.
inline std::atomic<std::uint64_t> gBlocks{0};
inline std::atomic<std::uint64_t> gNews{0};
inline std::atomic<std::uint64_t> gBytes{0};
inline std::atomic<std::int64_t> gOutstanding{0};
inline std::atomic<std::int64_t> gPeak{0};

template <class T>
void Add(std::atomic<T>& counter, T n) noexcept {
  counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

inline void AddOutstanding(std::int64_t n) noexcept {
  Add(gOutstanding, n);
  const std::int64_t now = gOutstanding.load(std::memory_order_relaxed);
  if (now > gPeak.load(std::memory_order_relaxed)) gPeak.store(now, std::memory_order_relaxed);
}

}  // namespace detail

// Counts one allocation of size bytes for the tests and says whether it is
// the one that fails (alloc_hook.cpp).
bool CountTestAllocation(std::size_t size) noexcept;

// The same, nothing to do before a test has used the controls.
inline bool CountAllocation(std::size_t size) noexcept {
  return detail::gCounting.load(std::memory_order_relaxed) && CountTestAllocation(size);
}

// A block of size bytes (as the allocator gives them) handed out, given
// back, or resized (moved: to a new block).
inline void TookBlock(std::size_t size) noexcept {
  detail::Add(detail::gBlocks, std::uint64_t{1});
  detail::Add(detail::gBytes, static_cast<std::uint64_t>(size));
  detail::AddOutstanding(static_cast<std::int64_t>(size));
}

inline void GaveBlock(std::size_t size) noexcept { detail::AddOutstanding(-static_cast<std::int64_t>(size)); }

inline void ResizedBlock(std::size_t before, std::size_t after, bool moved) noexcept {
  if (moved) {
    detail::Add(detail::gBlocks, std::uint64_t{1});
    detail::Add(detail::gBytes, static_cast<std::uint64_t>(after));
  }
  detail::AddOutstanding(static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before));
}

// One call of operator new.
inline void TookNew() noexcept { detail::Add(detail::gNews, std::uint64_t{1}); }

}  // namespace vexlo::test
