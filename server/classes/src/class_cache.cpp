#include "vexlo/server/classes/class_cache.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/windows_handles.h"
#include "vexlo/server/http/log.h"

namespace vexlo::server {
namespace {

// A thread keeps at most this many classes; past it, it starts afresh.
constexpr std::size_t kMaxClasses = 64;

// The count of changes to the registered classes that RegistrationWatch
// keeps; RegistrationWatch::kNoCache once the watch has failed.
std::atomic<unsigned long> gGeneration{0};

// Counts the changes to the registered classes. A watcher thread waits on
// registry notifications for both hives that hold classes; the workers only
// read the count, which costs them nothing per create.
class RegistrationWatch {
 public:
  // Arms the watch once; false when the registry gives no notifications, and
  // then nothing may be cached.
  static bool Start() {
    static RegistrationWatch* watch = [] {
      auto* w = new RegistrationWatch();  // lives as long as the process
      if (!w->Arm()) return static_cast<RegistrationWatch*>(nullptr);
      return w;
    }();
    return watch != nullptr;
  }
  static unsigned long Generation() noexcept { return gGeneration.load(std::memory_order_acquire); }

 private:
  bool Arm() {
    platform::UniqueHandle armed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!armed) return false;
    armed_ = armed.get();
    // The thread lives as long as the process; its handle is not needed.
    platform::UniqueHandle thread(CreateThread(nullptr, 0, &RegistrationWatch::Main, this, 0, nullptr));
    if (!thread) return false;
    WaitForSingleObject(armed.get(), INFINITE);
    return ok_;
  }

  // Notifications are armed on the thread that waits for them: on some
  // systems they end with the thread that asked for them.
  static DWORD WINAPI Main(void* self) {
    auto& w = *static_cast<RegistrationWatch*>(self);
    // Owned by this thread, which ends only when the watch does.
    platform::UniqueRegistryKey keys[2];
    platform::UniqueHandle events[2];
    bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_NOTIFY, keys[0].put()) == ERROR_SUCCESS;
    // A user hive without classes of its own: any change under Software.
    if (ok && RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_NOTIFY, keys[1].put()) != ERROR_SUCCESS) {
      ok = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_NOTIFY, keys[1].put()) == ERROR_SUCCESS;
    }
    for (int i = 0; ok && i < 2; ++i) {
      events[i].reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
      ok = events[i] && Notify(keys[i].get(), events[i].get());
    }
    w.ok_ = ok;
    SetEvent(w.armed_);
    if (!ok) {
      Log("the registry gives no notice of changed classes: script engines and objects are created without a cache");
      return 0;
    }
    const HANDLE waited[2] = {events[0].get(), events[1].get()};
    for (;;) {
      DWORD which = WaitForMultipleObjects(2, waited, FALSE, INFINITE) - WAIT_OBJECT_0;
      if (which >= 2) {
        Log("the watch on the registered classes failed: classes are no longer cached");
        gGeneration.store(kNoCache, std::memory_order_release);
        return 0;
      }
      // Armed again before the count moves: a change after this point
      // signals once more, one before it is seen by whoever reads the count.
      if (!Notify(keys[which].get(), waited[which])) {
        gGeneration.store(kNoCache, std::memory_order_release);
        return 0;
      }
      unsigned long next = gGeneration.load() + 1;
      if (next == kNoCache) next = 0;
      gGeneration.store(next, std::memory_order_release);
    }
  }

  static bool Notify(HKEY key, HANDLE event) {
    return RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) ==
           ERROR_SUCCESS;
  }

 public:
  static constexpr unsigned long kNoCache = ~0ul;

 private:
  HANDLE armed_ = nullptr;
  bool ok_ = false;
};

struct CachedClass {
  std::u16string progid;
  DWORD context = 0;
  platform::ComPtr<IClassFactory> factory;
};

struct ThreadClasses {
  unsigned long generation = 0;
  std::vector<CachedClass> classes;
};

std::atomic<bool> gUseCache{true};

// Not a thread_local object: its destructor would run after the thread has
// left its apartment. ReleaseClassCache empties it in time.
thread_local ThreadClasses* gThreadClasses = nullptr;

// The class of progid, from the registry. Errors: as CLSIDFromProgID, with
// noClass set.
HRESULT ClassOf(std::u16string_view progid, CLSID* clsid, bool* noClass) {
  std::u16string name(progid);
  HRESULT hr = CLSIDFromProgID(platform::AsOle(name.c_str()), clsid);
  if (FAILED(hr)) *noClass = true;
  return hr;
}

HRESULT Uncached(std::u16string_view progid, DWORD context, REFIID iid, void** out, bool* noClass) {
  CLSID clsid;
  HRESULT hr = ClassOf(progid, &clsid, noClass);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, context, iid, out);
}

// The factory of progid, from the registry. Errors: as CLSIDFromProgID and
// CoGetClassObject.
HRESULT Load(std::u16string_view progid, DWORD context, platform::ComPtr<IClassFactory>* factory, bool* noClass) {
  CLSID clsid;
  HRESULT hr = ClassOf(progid, &clsid, noClass);
  if (FAILED(hr)) return hr;
  // CoCreateInstance follows a class's TreatAs; CoGetClassObject does not.
  CLSID actual = clsid;
  if (CoGetTreatAsClass(clsid, &actual) != S_OK) actual = clsid;
  return CoGetClassObject(actual, context, nullptr, IID_IClassFactory, factory->PutVoid());
}

}  // namespace

HRESULT CreateByProgId(std::u16string_view progid, DWORD context, REFIID iid, void** out, bool* noClass) {
  *out = nullptr;
  bool ignored = false;
  if (noClass == nullptr) noClass = &ignored;
  *noClass = false;
  if (!gUseCache.load(std::memory_order_relaxed) || !RegistrationWatch::Start())
    return Uncached(progid, context, iid, out, noClass);
  unsigned long generation = RegistrationWatch::Generation();
  if (generation == RegistrationWatch::kNoCache) {
    ReleaseClassCache();
    return Uncached(progid, context, iid, out, noClass);
  }
  if (gThreadClasses == nullptr) gThreadClasses = new ThreadClasses{generation, {}};
  ThreadClasses& cache = *gThreadClasses;
  if (cache.generation != generation) {
    cache.classes.clear();
    cache.generation = generation;
  }
  for (auto it = cache.classes.begin(); it != cache.classes.end(); ++it) {
    if (it->context != context || it->progid != progid) continue;
    HRESULT hr = it->factory->CreateInstance(nullptr, iid, out);
    if (SUCCEEDED(hr)) return hr;
    // A factory that stopped working (its server ended, say): the class is
    // looked up again, once.
    cache.classes.erase(it);
    break;
  }
  platform::ComPtr<IClassFactory> factory;
  HRESULT hr = Load(progid, context, &factory, noClass);
  // A class without a plain factory is created the usual way, every time.
  if (hr == E_NOINTERFACE) return Uncached(progid, context, iid, out, noClass);
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  if (FAILED(hr)) return hr;
  if (cache.classes.size() >= kMaxClasses) cache.classes.clear();
  cache.classes.push_back({std::u16string(progid), context, std::move(factory)});
  return hr;
}

void UseClassCache(bool on) noexcept { gUseCache = on; }

void ReleaseClassCache() noexcept {
  delete gThreadClasses;
  gThreadClasses = nullptr;
}

}  // namespace vexlo::server
