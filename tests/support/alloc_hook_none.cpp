// No hook: the sanitizers' allocator stays in charge.
#include "alloc_hook.h"

namespace vexlo::test {

bool AllocHookAvailable() noexcept { return false; }
void ResetAllocHook() noexcept {}
void FailAllocation(long) noexcept {}
void DisarmAllocation() noexcept {}
bool AllocationFailed() noexcept { return false; }
long Allocations() noexcept { return 0; }
std::size_t LargestAllocation() noexcept { return 0; }

}  // namespace vexlo::test
