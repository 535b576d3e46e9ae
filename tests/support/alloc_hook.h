// A hook on the C allocator of this test binary: counts allocations, records
// the largest request and can make one of them fail. operator new and the
// Automation strings both draw from malloc, so this reaches every allocation
// of the code under test.
#pragma once

#include <cstddef>

namespace vexlo::test {

// Whether the hook is built in and in effect: not under a tool that replaces
// the allocator from outside (valgrind).
bool AllocHookAvailable() noexcept;

// Starts counting afresh: no failure armed, counters zero.
void ResetAllocHook() noexcept;
// Makes the nth allocation from now fail (1: the next one), and only that one.
void FailAllocation(long nth) noexcept;
// Disarms the failure, keeping whether it happened.
void DisarmAllocation() noexcept;
// Whether the armed failure has happened.
bool AllocationFailed() noexcept;

// Since the last reset: the number of allocations and the largest size asked.
long Allocations() noexcept;
std::size_t LargestAllocation() noexcept;

// For the allocator entry points: counts one allocation of size bytes and
// says whether it is the one that fails.
bool CountAllocation(std::size_t size) noexcept;

}  // namespace vexlo::test
