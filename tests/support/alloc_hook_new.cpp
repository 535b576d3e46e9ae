// The allocator entry points where malloc cannot be replaced (not glibc):
// operator new is, with a header that remembers each block's size. BSTRs
// and other C-level allocations are not seen, and AllocHookAvailable is
// false, so the tests that make allocations fail skip.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counters.h"
#include "alloc_hook.h"
#include "alloc_operators.h"  // over-aligned forms are left to the library: nothing measured uses them

namespace {

// The header keeps the block aligned for every fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

namespace vexlo::test::detail {

void* HookNew(std::size_t size) noexcept {
  TookNew();
  if (CountAllocation(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  TookBlock(size);
  return block + kHeader;
}

void HookDelete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  GaveBlock(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace vexlo::test::detail

namespace vexlo::test {

void KeepHeapWarm() noexcept {}

}  // namespace vexlo::test
