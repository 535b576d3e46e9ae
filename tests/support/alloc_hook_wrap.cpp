// The allocator entry points in a sanitized build. The sanitizer's runtime
// owns malloc and free (memory it did not hand out must never reach its
// free), so nothing may bypass it: the link wraps the calls to malloc,
// calloc and free made from this binary's own code (-Wl,--wrap), which
// count and hand on to the runtime, and this binary's operator new and
// delete, replacing the C++ library's, allocate through the wrapped malloc.
// Allocations made inside the shared libraries (the C library's own) are
// not counted; a block of theirs that this binary frees lowers the bytes
// outstanding all the same.
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counters.h"
#include "alloc_hook.h"
#include "alloc_operators.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void* p);

namespace {

void* Took(void* p) noexcept {
  if (p != nullptr) vexlo::test::TookBlock(malloc_usable_size(p));
  return p;
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
  if (vexlo::test::CountAllocation(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return Took(__real_malloc(size));
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (vexlo::test::CountAllocation(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return Took(__real_calloc(count, size));
}

extern "C" void __wrap_free(void* p) {
  if (p != nullptr) vexlo::test::GaveBlock(malloc_usable_size(p));
  __real_free(p);
}

namespace vexlo::test::detail {

void* HookNew(std::size_t size) noexcept {
  TookNew();
  return __wrap_malloc(size == 0 ? 1 : size);
}

void HookDelete(void* p) noexcept { __wrap_free(p); }

}  // namespace vexlo::test::detail

namespace vexlo::test {

// The sanitizer's allocator keeps its own policy.
void KeepHeapWarm() noexcept {}

}  // namespace vexlo::test
