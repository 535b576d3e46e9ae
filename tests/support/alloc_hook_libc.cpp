// The allocator entry points for glibc in a plain build: this binary's
// malloc and its relatives take precedence over the C library's (the
// dynamic linker binds every library's calls to them), count, and hand on
// to the library's own entry points. malloc and calloc are the ones a test
// can make fail; operator new allocates through malloc. Sizes come from
// malloc_usable_size, so a block counts the same going out and coming back.
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counters.h"
#include "alloc_hook.h"
#include "alloc_operators.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);
void __libc_free(void* p);
}

namespace {

using vexlo::test::CountAllocation;

void* Took(void* p) noexcept {
  if (p != nullptr) vexlo::test::TookBlock(malloc_usable_size(p));
  return p;
}

void* NewAligned(std::size_t size, std::align_val_t align) {
  vexlo::test::TookNew();
  void* p = Took(__libc_memalign(static_cast<std::size_t>(align), size == 0 ? 1 : size));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace vexlo::test::detail {

void* HookNew(std::size_t size) noexcept {
  TookNew();
  return std::malloc(size == 0 ? 1 : size);
}

void HookDelete(void* p) noexcept { std::free(p); }

}  // namespace vexlo::test::detail

extern "C" {

// A failing allocation sets errno as the library's own does.
void* malloc(std::size_t size) {
  if (CountAllocation(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return Took(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
  if (CountAllocation(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return Took(__libc_calloc(count, size));
}

void free(void* p) {
  if (p != nullptr) vexlo::test::GaveBlock(malloc_usable_size(p));
  __libc_free(p);
}

void* realloc(void* p, std::size_t size) {
  if (p == nullptr) return malloc(size);
  const std::size_t before = malloc_usable_size(p);
  void* q = __libc_realloc(p, size);
  if (q == nullptr) {
    if (size == 0) vexlo::test::GaveBlock(before);  // size 0 frees p in glibc
    return nullptr;
  }
  vexlo::test::ResizedBlock(before, malloc_usable_size(q), q != p);
  return q;
}

void* memalign(std::size_t align, std::size_t size) { return Took(__libc_memalign(align, size)); }
void* aligned_alloc(std::size_t align, std::size_t size) { return Took(__libc_memalign(align, size)); }
int posix_memalign(void** out, std::size_t align, std::size_t size) {
  void* p = Took(__libc_memalign(align, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t size) { return Took(__libc_memalign(4096, size)); }

}  // extern "C"

void* operator new(std::size_t size, std::align_val_t align) { return NewAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return NewAligned(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace vexlo::test {

void KeepHeapWarm() noexcept {
  // Blocks up to 64 MiB come from the heap, and the heap keeps up to 256 MiB
  // of free memory at its top.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace vexlo::test
