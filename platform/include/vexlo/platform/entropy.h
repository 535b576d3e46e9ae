// Operating-system randomness and the clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::platform {

// Fills buf with bytes from the operating system's cryptographic source.
// Returns false when the source fails (the buffer is then unspecified).
bool FillEntropy(void* buf, std::size_t size) noexcept;

// A high-resolution reading of the system clock, in arbitrary ticks.
std::uint64_t ClockTicks() noexcept;

}  // namespace vexlo::platform
