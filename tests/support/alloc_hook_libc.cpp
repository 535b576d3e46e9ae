// The allocator entry points for glibc in a plain build: this binary's malloc
// and calloc take precedence over the C library's, count, and hand on to the
// library's own entry points. operator new and the C library's own callers
// come here too.
#include <cerrno>
#include <cstddef>

#include "alloc_hook.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

// A failing allocation sets errno as the library's own does.
extern "C" void* malloc(std::size_t size) {
  if (vexlo::test::CountAllocation(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (vexlo::test::CountAllocation(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
