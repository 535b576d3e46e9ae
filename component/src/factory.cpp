// The class object of function and the module's counts of live objects and
// locks, behind DllGetClassObject and DllCanUnloadNow.
#include <atomic>

#include "function.h"
#include "system.h"
#include "vexlo/component/guids.h"
#include "vexlo/component/module.h"
#include "vexlo/component/translate.h"
#include "vexlo/platform/com_object.h"

namespace vexlo::component {

namespace {

// Objects may live in several apartments of one process.
std::atomic<long> gLiveObjects{0};
std::atomic<long> gServerLocks{0};

// One class object for the module's lifetime, a static that no Release may
// delete; it holds no state, so its references are not counted at all
// (locks keep the module loaded). Its interfaces come from the list, its
// lifetime is its own.
class Factory final : public platform::ComInterfaces<IClassFactory> {
 public:
  constexpr Factory() noexcept = default;

  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override try {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    platform::ComPtr<function> object = function::Create();
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(iid, out);
  } catch (...) {
    return FailWith(IID_IClassFactory, nullptr);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
    if (lock) {
      ++gServerLocks;
      return S_OK;
    }
    // An unlock without a lock is ignored rather than leaving a count that
    // no later lock could bring back to zero.
    long now = gServerLocks.load();
    while (now > 0 && !gServerLocks.compare_exchange_weak(now, now - 1)) {
    }
    return S_OK;
  }
};

constinit Factory gFactory;

}  // namespace

void CountObject(long delta) noexcept { gLiveObjects += delta; }

long LiveObjects() noexcept { return gLiveObjects.load(); }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_function)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(iid, out);
}

HRESULT CanUnloadNow() noexcept { return gLiveObjects.load() == 0 && gServerLocks.load() == 0 ? S_OK : S_FALSE; }

}  // namespace vexlo::component
