// The host's run: the page workers, the listener on the network threads,
// and the stop on Ctrl-C or the end of standard input.
// clang-format off
// Asio first: it brings in the socket headers before windows.h can bring the old ones.
#include <boost/asio.hpp>
#include <windows.h>
// clang-format on

#include "vexlo/server/windows/serve.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apartment_threads.h"
#include "final_path.h"
#include "vexlo/pages/pages.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/platform/windows_system.h"
#include "vexlo/server/classes/class_cache.h"
#include "vexlo/server/http/listener.h"
#include "vexlo/server/http/log.h"
#include "vexlo/server/page/page_run.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Set on Ctrl-C. The console's handler runs on a thread of its own: the
// lock keeps the event from closing under it.
std::mutex gStopMutex;
platform::UniqueHandle gStop;

// The most network threads the host starts by itself: past a few, more only
// wait for the same Wine server, whose one thread serves every call.
constexpr unsigned kMaxDefaultIoThreads = 8;

// One network thread per CPU the process may run on (its affinity, which
// taskset narrows), at most kMaxDefaultIoThreads.
unsigned DefaultIoThreads() {
  DWORD_PTR mine = 0;
  DWORD_PTR all = 0;
  unsigned cpus = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all)) {
    for (; mine != 0; mine &= mine - 1) ++cpus;
  }
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return std::clamp(cpus, 1u, kMaxDefaultIoThreads);
}

BOOL WINAPI OnConsoleSignal(DWORD) {
  std::lock_guard lock(gStopMutex);
  if (gStop) SetEvent(gStop.get());
  return TRUE;
}

// A second handle to the event, for a thread that may outlive Serve.
platform::UniqueHandle Duplicate(HANDLE event) {
  HANDLE copy = nullptr;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, event, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return {};
  return platform::UniqueHandle(copy);
}

// Closes the stop event once the console's handler is gone.
struct StopEvent {
  explicit StopEvent(HANDLE event) {
    std::lock_guard lock(gStopMutex);
    gStop.reset(event);
  }
  ~StopEvent() {
    SetConsoleCtrlHandler(OnConsoleSignal, FALSE);
    std::lock_guard lock(gStopMutex);
    gStop.reset();
  }
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;
  HANDLE get() const { return gStop.get(); }
};

// The module's answer to DllCanUnloadNow, once every page has released
// what it made.
void CheckModule() {
  HMODULE module = GetModuleHandleW(L"vexlo.dll");
  if (module == nullptr) {
    Log("shutdown: vexlo.dll was not loaded");
    return;
  }
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  if (canUnload == nullptr) {
    Log("shutdown: vexlo.dll has no DllCanUnloadNow");
    return;
  }
  HRESULT hr = canUnload();
  if (hr == S_OK) {
    Log("shutdown: vexlo.dll DllCanUnloadNow S_OK: no module object is alive");
  } else {
    Log("shutdown: vexlo.dll DllCanUnloadNow S_FALSE: module objects are still alive");
  }
}

}  // namespace

int Serve(const Options& options) {
  StopEvent stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetConsoleCtrlHandler(OnConsoleSignal, TRUE);
  if (options.stopOnEof) {
    // Left blocked on its read when the host stops otherwise: it owns its handle.
    std::thread([event = Duplicate(stop.get())] {
      HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
      char buf[256];
      DWORD n = 0;
      while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
      }
      if (event) SetEvent(event.get());
    }).detach();
  }

  Site site;
  site.root = options.root;
  site.Apply(options);
  UseClassCache(options.classCache);
  site.finalPath = SystemFinalPath;
  site.ansiCodePage = platform::SystemAnsiCodePage();
  if (!pages::IsSupportedCodePage(site.ansiCodePage)) site.ansiCodePage = 65001;

  KeepFinalPath(site.root);
  SiteFiles files{site.root, site.staticTypes, SystemFinalPath, SystemFinalPathOpening};
  HttpLimits limits;
  limits.maxBody = options.maxBody;
  limits.readTimeout = options.readTimeout;
  limits.maxConnections = options.maxConnections;

  unsigned ioThreads = options.ioThreads;
  if (ioThreads == 0) ioThreads = DefaultIoThreads();
  // Each network thread has a completion port (an io_context) of its own,
  // and each connection keeps to one of them: under Wine, a completion
  // queued on a port that several threads wait on wakes one that often
  // finds it taken by another (two to three Wine server calls each time),
  // and a read's completion, finished by the thread that started it, wakes
  // another thread to take it. The first context also accepts.
  // Let go, not destroyed, once the network has run: a context's destructor
  // closes the sockets left and then waits for each of their pending
  // operations to end, and under Wine a send pending to a client that reads
  // nothing never ends on a socket closed without a cancel. The process's
  // end takes them.
  std::vector<std::unique_ptr<asio::io_context>> ioOwners;
  std::vector<asio::io_context*> contexts;
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> idle;  // a context without connections still runs
  for (unsigned i = 0; i < ioThreads; ++i) {
    ioOwners.push_back(std::make_unique<asio::io_context>(1));
    contexts.push_back(ioOwners.back().get());
    idle.push_back(asio::make_work_guard(*contexts.back()));
  }
  asio::io_context& io = *contexts.front();
  std::optional<Listener> listener;
  ApartmentThreads threads(site);
  WorkerPool::Limits poolLimits{options.threads, options.maxAbandoned, options.maxQueueBytes};
  // Under Wine the script engines allocate from the process heap, whose one
  // lock makes two pages side by side slower than one after another (a
  // script engine's life on 4 threads together: 0.2 times one thread; the
  // guestbook post at 16 clients with 8 workers 0.76-0.90 times 1 worker,
  // with one page at a time 0.97-1.02; bench/README.md).
  poolLimits.running = options.running.value_or(platform::RunsUnderWine() ? 1u : 0u);
  WorkerPool pool(site.application, threads, poolLimits);
  try {
    tcp::endpoint at(asio::ip::make_address(options.address), options.port);
    listener.emplace(io, at, limits, pool, files, contexts);
  } catch (const std::exception& e) {
    // The error's own text, without the source position Asio adds; Wine has
    // no text for a port in use.
    const auto* failed = dynamic_cast<const boost::system::system_error*>(&e);
    std::string why = failed == nullptr                               ? e.what()
                      : failed->code() == asio::error::address_in_use ? "address already in use"
                                                                      : failed->code().message();
    Log("vexlo-serve: cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + why);
    pool.Stop([] {});
    return 1;
  }
  tcp::endpoint bound = listener->Endpoint();
  std::string shown = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  Log("vexlo-serve: listening on http://" + shown + ":" + std::to_string(bound.port()) + "/ (root " +
      ToUtf8(options.root.u16string()) + ", " + std::to_string(options.threads) + " workers, " +
      std::to_string(ioThreads) + " network threads, code page " + std::to_string(site.ansiCodePage) + ")");
  listener->Accept();
  std::vector<std::thread> network;
  for (asio::io_context* context : contexts) {
    network.emplace_back([&io = *context] {
      // A step that throws past its connection's own guard ends that step,
      // not the host.
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& e) {
          Log(std::string("internal error on the network thread: ") + e.what());
        } catch (...) {
          Log("internal error on the network thread");
        }
      }
    });
  }

  WaitForSingleObject(stop.get(), INFINITE);
  Log("vexlo-serve: stopping");
  listener->Close();
  int stuck = pool.Stop(CheckModule);
  idle.clear();
  for (asio::io_context* context : contexts) context->stop();
  for (auto& t : network) t.join();
  if (stuck > 0) {
    Log("vexlo-serve: " + std::to_string(stuck) + " page(s) would not stop; ending the process");
    std::fflush(stderr);
    ExitProcess(1);
  }
  for (auto& owner : ioOwners) static_cast<void>(owner.release());
  Log("vexlo-serve: stopped");
  return 0;
}

}  // namespace vexlo::server
