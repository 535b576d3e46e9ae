// The program's operator new and delete: each thread allocates from a heap
// of its own. Under Wine one heap's lock is a futex every thread of the
// process queues on, and the C runtime's malloc is one heap for all: with
// the network threads and the workers allocating for every request, the
// host's own allocations made 41 futex calls per guestbook post at 16
// clients, 9.5 with a heap per thread, and the post 11-22% faster
// (bench/README.md). A block may be freed on any thread: it records its
// heap, and a heap takes its own lock, so only the two threads meet there.
// A thread's heap is never destroyed, so that the blocks it gave other
// threads stay good after it ends; the host's threads live as long as it
// does, and a worker replaced leaves one heap.
//
// Only the program has these: the module keeps the runtime's own, as the
// processes that load it expect. Over-aligned new keeps the runtime's.
#include <windows.h>

#include <cstddef>
#include <limits>
#include <new>

namespace {

// Before each block: the heap it came from, in a header that keeps the
// heap's alignment of the block (16 bytes in 64-bit processes, 8 in 32-bit).
constexpr std::size_t kHeader = 16;

thread_local HANDLE tHeap = nullptr;

HANDLE ThreadHeap() noexcept {
  if (tHeap == nullptr) {
    tHeap = HeapCreate(0, 0, 0);
    if (tHeap == nullptr) tHeap = GetProcessHeap();  // no heap of its own: the shared one still serves
  }
  return tHeap;
}

void* Allocate(std::size_t n) noexcept {
  if (n > std::numeric_limits<std::size_t>::max() - kHeader) return nullptr;
  HANDLE heap = ThreadHeap();
  void* block = HeapAlloc(heap, 0, n + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<HANDLE*>(block) = heap;
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  HeapFree(*reinterpret_cast<HANDLE*>(block), 0, block);
}

// As the standard's operator new: the new-handler until it gives up.
void* AllocateOrThrow(std::size_t n) {
  for (;;) {
    if (void* p = Allocate(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
