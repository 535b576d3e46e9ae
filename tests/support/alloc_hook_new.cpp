// The allocator entry points where malloc cannot be replaced (not glibc):
// operator new is, with a header that remembers each block's size. BSTRs
// and other C-level allocations are not seen, and AllocHookAvailable is
// false, so the tests that make allocations fail skip.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counters.h"
#include "alloc_hook.h"

namespace {

// The header keeps the block aligned for every fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* New(std::size_t size) noexcept {
  vexlo::test::TookNew();
  if (vexlo::test::CountAllocation(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  vexlo::test::TookBlock(size);
  return block + kHeader;
}

void Delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  vexlo::test::GaveBlock(*reinterpret_cast<std::size_t*>(block));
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

namespace vexlo::test {

void KeepHeapWarm() noexcept {}

}  // namespace vexlo::test
