// What several threads of one process get from the heap and from the script
// engine under Wine, against one thread: for each mode and number of
// threads, one line "MODE THREADS PER_SECOND" (all threads together).
//   process  HeapAlloc/HeapFree on the process heap, which the script
//            engines allocate from
//   private  the same on a heap of each thread's own
//   malloc   malloc/free of the C runtime the host is built with
//   engine   a VBScript engine from a kept class factory: made, given a
//            40-line script, run and closed, as the page host does per page
//   gated    the same with one lock around each engine's life, so that one
//            thread at a time runs script (the host's --running 1)
//   heap.exe SECONDS THREADS...
#include <activscp.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// {B54F3741-5B07-11CF-A4B0-00AA004A55E8}
constexpr CLSID kVbScript = {0xB54F3741, 0x5B07, 0x11cf, {0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8}};
// IActiveScriptParse64, which mingw's uuid library lacks.
constexpr IID kParse = {0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};

// A site that gives the script nothing: it needs none.
class Site final : public IActiveScriptSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown || iid == IID_IActiveScriptSite ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // on the stack of its thread
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
};

std::wstring Script() {
  std::wstring s;
  for (int i = 0; i < 40; ++i) {
    std::wstring v = L"a" + std::to_wstring(i);
    s += L"Dim " + v + L"\r\n" + v + L" = \"Videos of the week: a line of the catalogue\" & " + std::to_wstring(i) +
         L"\r\nIf " + v + L" <> \"\" Then " + v + L" = " + v + L" & \"x\"\r\n";
  }
  return s;
}

// One engine's life; false (and a line) when a step fails.
bool RunEngine(IClassFactory* factory, Site& site, const std::wstring& script) {
  IActiveScript* engine = nullptr;
  IActiveScriptParse* parse = nullptr;
  HRESULT hr = factory->CreateInstance(nullptr, IID_IActiveScript, reinterpret_cast<void**>(&engine));
  if (SUCCEEDED(hr)) hr = engine->QueryInterface(kParse, reinterpret_cast<void**>(&parse));
  if (SUCCEEDED(hr)) hr = parse->InitNew();
  if (SUCCEEDED(hr)) hr = engine->SetScriptSite(&site);
  EXCEPINFO error{};
  if (SUCCEEDED(hr)) hr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &error);
  if (SUCCEEDED(hr)) hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  if (engine != nullptr) engine->Close();
  if (parse != nullptr) parse->Release();
  if (engine != nullptr) engine->Release();
  if (FAILED(hr)) std::printf("error engine 0x%08lx\n", static_cast<unsigned long>(hr));
  return SUCCEEDED(hr);
}

// Allocations of mixed small sizes, 64 alive at a time, as a script's are.
template <class Alloc, class Free>
long long Allocate(const std::atomic<bool>& stop, Alloc alloc, Free release) {
  void* alive[64] = {};
  long long n = 0;
  for (unsigned i = 0; !stop; ++i) {
    void*& slot = alive[i % 64];
    if (slot != nullptr) release(slot);
    slot = alloc(16 + (i * 37) % 200);
    ++n;
  }
  for (void* p : alive) {
    if (p != nullptr) release(p);
  }
  return n;
}

double Measure(const std::string& mode, int threads, double seconds, IClassFactory* factory,
               const std::wstring& script) {
  std::atomic<bool> stop{false};
  std::vector<long long> counts(threads, 0);
  SRWLOCK gate = SRWLOCK_INIT;
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      long long& n = counts[t];
      if (mode == "engine" || mode == "gated") {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Site site;
        while (!stop) {
          if (mode == "gated") AcquireSRWLockExclusive(&gate);
          bool ok = RunEngine(factory, site, script);
          if (mode == "gated") ReleaseSRWLockExclusive(&gate);
          if (!ok) break;
          ++n;
        }
        CoUninitialize();
      } else if (mode == "malloc") {
        n = Allocate(
            stop, [](size_t s) { return std::malloc(s); }, [](void* p) { std::free(p); });
      } else {
        HANDLE heap = mode == "private" ? HeapCreate(0, 0, 0) : GetProcessHeap();
        n = Allocate(
            stop, [heap](size_t s) { return HeapAlloc(heap, 0, s); }, [heap](void* p) { HeapFree(heap, 0, p); });
        if (mode == "private") HeapDestroy(heap);
      }
    });
  }
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : running) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long long total = 0;
  for (long long c : counts) total += c;
  return static_cast<double>(total) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("error usage: heap.exe SECONDS THREADS...\n");
    return 2;
  }
  double seconds = std::atof(argv[1]);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IClassFactory* factory = nullptr;
  HRESULT hr =
      CoGetClassObject(kVbScript, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    std::printf("error no VBScript engine 0x%08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  std::wstring script = Script();
  for (const char* mode : {"process", "private", "malloc", "engine", "gated"}) {
    for (int i = 2; i < argc; ++i) {
      int threads = std::atoi(argv[i]);
      std::printf("%s %d %.0f\n", mode, threads, Measure(mode, threads, seconds, factory, script));
      std::fflush(stdout);
    }
  }
  factory->Release();
  CoUninitialize();
  return 0;
}
