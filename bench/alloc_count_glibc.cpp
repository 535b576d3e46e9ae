// The allocation counters for glibc: malloc and its relatives are replaced
// in the executable (the dynamic linker binds every library's calls to them)
// and hand on to glibc's own entry points. Sizes come from
// malloc_usable_size, so a block counts the same going out and coming back.

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_count.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// The benchmarks run on one thread; the counters need not be atomic, and
// any other thread would only blur the counts, not corrupt memory.
std::uint64_t gAllocs = 0;
std::uint64_t gNews = 0;
std::uint64_t gBytes = 0;
std::int64_t gOutstanding = 0;
std::int64_t gPeak = 0;

void* Took(void* p) noexcept {
  if (p != nullptr) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    ++gAllocs;
    gBytes += static_cast<std::uint64_t>(size);
    gOutstanding += size;
    if (gOutstanding > gPeak) gPeak = gOutstanding;
  }
  return p;
}

void Gave(void* p) noexcept {
  if (p != nullptr) gOutstanding -= static_cast<std::int64_t>(malloc_usable_size(p));
}

void* New(std::size_t size) {
  ++gNews;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* NewAligned(std::size_t size, std::align_val_t align) {
  ++gNews;
  void* p = Took(__libc_memalign(static_cast<std::size_t>(align), size == 0 ? 1 : size));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Took(__libc_malloc(size)); }
void* calloc(std::size_t n, std::size_t size) { return Took(__libc_calloc(n, size)); }
void free(void* p) {
  Gave(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t size) {
  if (p == nullptr) return malloc(size);
  const auto before = static_cast<std::int64_t>(malloc_usable_size(p));
  void* q = __libc_realloc(p, size);
  if (q == nullptr) return size == 0 ? nullptr : q;  // size 0 frees p in glibc
  const auto after = static_cast<std::int64_t>(malloc_usable_size(q));
  if (q != p) {
    ++gAllocs;
    gBytes += static_cast<std::uint64_t>(after);
  }
  gOutstanding += after - before;
  if (gOutstanding > gPeak) gPeak = gOutstanding;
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

void* operator new(std::size_t size) { return New(size); }
void* operator new[](std::size_t size) { return New(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++gNews;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++gNews;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) { return NewAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return NewAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace vexlo::bench {

AllocSnapshot Allocs() noexcept { return {gAllocs, gNews, gBytes}; }
std::int64_t BytesOutstanding() noexcept { return gOutstanding; }
std::int64_t PeakBytes() noexcept { return gPeak; }
void ResetPeak() noexcept { gPeak = gOutstanding; }
bool CountsMalloc() noexcept { return true; }

void KeepHeapWarm() noexcept {
  // Blocks up to 64 MiB come from the heap, and the heap keeps up to 256 MiB
  // of free memory at its top.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace vexlo::bench
