// The replaceable operator new and delete of the allocator hook, written
// once over two functions that each hook source (alloc_hook_*.cpp) defines:
// HookNew gives a block of size bytes (at least one), counted, or null when
// the allocation is to fail; HookDelete gives a block of HookNew's back (or
// nothing for null). The one hook source a build links includes this file,
// so the operators are defined there, beside the functions they inline:
// the benchmarks count every allocation and pay no call for it.
// Over-aligned forms are each hook's own.
#pragma once

#include <cstddef>
#include <new>

namespace vexlo::test::detail {

void* HookNew(std::size_t size) noexcept;
void HookDelete(void* p) noexcept;

inline void* HookNewOrThrow(std::size_t size) {
  void* p = HookNew(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace vexlo::test::detail

void* operator new(std::size_t size) { return vexlo::test::detail::HookNewOrThrow(size); }
void* operator new[](std::size_t size) { return vexlo::test::detail::HookNewOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return vexlo::test::detail::HookNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return vexlo::test::detail::HookNew(size); }
void operator delete(void* p) noexcept { vexlo::test::detail::HookDelete(p); }
void operator delete[](void* p) noexcept { vexlo::test::detail::HookDelete(p); }
void operator delete(void* p, std::size_t) noexcept { vexlo::test::detail::HookDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { vexlo::test::detail::HookDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vexlo::test::detail::HookDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { vexlo::test::detail::HookDelete(p); }
