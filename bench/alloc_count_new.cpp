// The allocation counters where malloc cannot be replaced: operator new is,
// with a header that remembers each block's size. BSTRs and other C-level
// allocations are not seen here (CountsMalloc() is false).

#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_count.h"

namespace {

std::uint64_t gAllocs = 0;
std::uint64_t gBytes = 0;
std::int64_t gOutstanding = 0;
std::int64_t gPeak = 0;

// The header keeps the block aligned for every fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* New(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  ++gAllocs;
  gBytes += size;
  gOutstanding += static_cast<std::int64_t>(size);
  if (gOutstanding > gPeak) gPeak = gOutstanding;
  return block + kHeader;
}

void Delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  gOutstanding -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void* NewOrThrow(std::size_t size) {
  void* p = New(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Over-aligned forms are left to the library: nothing measured uses them.
void* operator new(std::size_t size) { return NewOrThrow(size); }
void* operator new[](std::size_t size) { return NewOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return New(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return New(size); }
void operator delete(void* p) noexcept { Delete(p); }
void operator delete[](void* p) noexcept { Delete(p); }
void operator delete(void* p, std::size_t) noexcept { Delete(p); }
void operator delete[](void* p, std::size_t) noexcept { Delete(p); }

namespace vexlo::bench {

AllocSnapshot Allocs() noexcept { return {gAllocs, gAllocs, gBytes}; }
std::int64_t BytesOutstanding() noexcept { return gOutstanding; }
std::int64_t PeakBytes() noexcept { return gPeak; }
void ResetPeak() noexcept { gPeak = gOutstanding; }
bool CountsMalloc() noexcept { return false; }
void KeepHeapWarm() noexcept {}

}  // namespace vexlo::bench
