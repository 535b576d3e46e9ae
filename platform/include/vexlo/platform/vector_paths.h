// Which character paths the checks and the line-break search take: the
// vector ones (SSE2 on x86-64) where the build has them, by default, or the
// scalar ones, which every build has and which are the reference. Both give
// the same results; the tests switch between them to show it.
#pragma once

#include <atomic>

namespace vexlo::platform {

// Whether this build holds vector paths: not where VEXLO_VECTOR is off (the
// native-scalar preset) nor on processors without them. Errors: none.
bool VectorPathsBuilt() noexcept;

namespace detail {
inline std::atomic<bool> gScalarPaths{false};
}  // namespace detail

// Makes every later scan take the scalar paths (true) or the vector ones
// (false, the default; the scalar ones where none is built). A scan that
// runs meanwhile on another thread still gives its one result. Errors: none.
inline void UseScalarPaths(bool on) noexcept { detail::gScalarPaths.store(on, std::memory_order_relaxed); }

// Whether the scalar paths are in use: one relaxed load, made by every scan
// that has a vector path. Errors: none.
inline bool ScalarPaths() noexcept { return detail::gScalarPaths.load(std::memory_order_relaxed); }

}  // namespace vexlo::platform
