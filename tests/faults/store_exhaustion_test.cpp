// Creation by programmatic identifier with each allocation made to fail in
// turn, the store's reading included: the status is out of memory, or one
// the creation documents, and never "the store cannot be read".
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "alloc_hook.h"
#include "calls.h"
#include "temp_folder.h"
#include "vexlo/activation/activate.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;

constexpr HRESULT kCannotReadStore = static_cast<HRESULT>(0x80040150u);

TEST(StoreExhaustion, EveryFailingAllocationOfACreationIsOutOfMemory) {
  if (!AllocHookAvailable()) GTEST_SKIP() << "the allocator hook is not in effect (a tool replaces the allocator)";
  const TempFolder dir("vexlo-store-oom");
  const fs::path store = dir / "registry";
  const fs::path module = fs::canonical(VEXLO_MODULE_PATH);
  ASSERT_EQ(activation::RegisterModuleFile(module, store), S_OK);
  // Loaded once beforehand, so that the loader's own allocations stay out of
  // the count.
  void* keep = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(keep, nullptr);

  {
    // Under valgrind operator new is valgrind's own and bypasses the hook.
    ComPtr<IDispatch> object;
    ResetAllocHook();
    ASSERT_EQ(activation::CreateByProgId(u"vexlo.function", store, object.Put()), S_OK);
    if (Allocations() == 0) {
      dlclose(keep);
      GTEST_SKIP() << "no allocation of a creation reaches the hook";
    }
  }
  long tried = 0;
  for (long nth = 1;; ++nth) {
    SCOPED_TRACE("allocation #" + std::to_string(nth));
    ComPtr<IDispatch> object;
    ResetAllocHook();
    FailAllocation(nth);
    HRESULT hr = activation::CreateByProgId(u"vexlo.function", store, object.Put());
    DisarmAllocation();
    if (!AllocationFailed()) {
      EXPECT_EQ(hr, S_OK);
      break;
    }
    ++tried;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << std::hex << hr;
    EXPECT_FALSE(object);
  }
  EXPECT_GT(tried, 3);
  dlclose(keep);
}

}  // namespace
}  // namespace vexlo::test
