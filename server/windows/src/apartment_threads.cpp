#include "apartment_threads.h"

#include "vexlo/platform/com.h"
// clang-format off
#include <activscp.h>
// clang-format on

#include <string>

#include "vexlo/platform/threads.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/server/classes/class_cache.h"
#include "vexlo/server/http/log.h"

namespace vexlo::server {

namespace {

// The stack reserved for a worker (committed only as it is used). Script
// engines recurse on the native stack: under Wine a VBScript call level
// takes about 600 bytes in the 64-bit host and 350 in the 32-bit one, so
// this holds about 26,000 and 45,000 levels (a thread's usual 2 MiB ends
// near 3,500). A page that recurses deeper ends its worker, which the
// watchdog notices.
constexpr std::size_t kWorkerStack = 16 * 1024 * 1024;

class ApartmentThread final : public WorkerThread {
 public:
  explicit ApartmentThread(HANDLE thread) : thread_(thread) {}
  bool Ended() override { return WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0; }
  void Join() override { WaitForSingleObject(thread_.get(), INFINITE); }
  HANDLE Handle() const { return thread_.get(); }

 private:
  platform::UniqueHandle thread_;  // signalled when the thread has ended
};

DWORD WINAPI ThreadMain(void* param) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
  // One apartment per worker: a page, its engine and the objects it creates
  // live and die on this thread.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (*work)();
  ReleaseClassCache();
  if (SUCCEEDED(init)) CoUninitialize();
  return 0;
}

}  // namespace

std::unique_ptr<WorkerThread> ApartmentThreads::Start(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread =
      CreateThread(nullptr, kWorkerStack, ThreadMain, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    Log("cannot start a page worker (error " + std::to_string(GetLastError()) + ")");
    return nullptr;
  }
  static_cast<void>(owned.release());  // the thread's now
  return std::make_unique<ApartmentThread>(thread);
}

void ApartmentThreads::Run(const HttpRequest& request, const PageRoute& route, PageWatch& watch, AnswerSink& answer) {
  // The thread's error object belongs to no page: one that an earlier page
  // (or an object it called) left would describe a failure of this page that
  // sets none of its own, in another visitor's words.
  platform::ClearThreadErrorInfo();
  struct ClearAfter {
    ~ClearAfter() { platform::ClearThreadErrorInfo(); }
  } clearAfter;
  HandleRequest(site_, engine_, request, route, watch, answer);
}

bool ApartmentThreads::Freeze(WorkerThread& thread, PageWatch& watch) {
  // Held throughout: the page's thread is not inside it, and its engine stays the page's.
  std::lock_guard lock(watch.mutex);
  IActiveScript* running = watch.state ? EngineOf(watch.state->interrupt.Script()) : nullptr;
  if (running == nullptr) return false;  // not in its script now
  // The engine's code is where its class's functions are. Looked up before
  // the thread is suspended: the lookup takes the loader's lock, which a
  // suspended thread might hold.
  platform::ModuleSpan engine = platform::ModuleOf(*reinterpret_cast<void* const*>(running));
  if (engine.begin == nullptr) return false;
  // Started by ApartmentThreads::Start: the pool gives back its own threads.
  HANDLE handle = static_cast<ApartmentThread&>(thread).Handle();
  if (SuspendThread(handle) == static_cast<DWORD>(-1)) return false;
  // Inside the engine's own code the thread holds no lock of the heap, the
  // loader or the host (those are taken in other modules), so it may stay
  // stopped; anywhere else it goes on until a later round finds it there.
  if (engine.Holds(platform::InstructionOf(handle))) return true;
  ResumeThread(handle);
  return false;
}

}  // namespace vexlo::server
