// The allocator entry points in a sanitized build. The sanitizer's runtime
// owns malloc and free (memory it did not hand out must never reach its
// free), so nothing may bypass it: the link wraps the calls to malloc and
// calloc made from this binary's own code (-Wl,--wrap), which count and hand
// on to the runtime, and this binary's operator new and delete, replacing
// the C++ library's, allocate through the wrapped malloc. Allocations made
// inside the shared libraries (the C library's own) are not counted.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_hook.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
  if (vexlo::test::CountAllocation(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (vexlo::test::CountAllocation(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace {

void* Allocate(std::size_t size) {
  void* p = __wrap_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return __wrap_malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return __wrap_malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
