// The numeric limits of the value model, in one place. Internal to the
// value library: only the value library and the runtime use them.
#pragma once

#include <cstdint>
#include <limits>

namespace vexlo::detail {

inline constexpr std::int64_t kI2Min = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int64_t kI2Max = std::numeric_limits<std::int16_t>::max();
inline constexpr std::int64_t kI4Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kI4Max = std::numeric_limits<std::int32_t>::max();
// The range of an integer kind, for the checked narrowing templates.
template <class I>
inline constexpr std::int64_t kMinOf = std::numeric_limits<I>::min();
template <class I>
inline constexpr std::int64_t kMaxOf = std::numeric_limits<I>::max();

// Currency is a signed 64-bit count of ten-thousandths.
inline constexpr std::int64_t kCyScale = 10000;
inline constexpr int kCyDecimals = 4;
inline constexpr std::int64_t kCyMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kCyMax = std::numeric_limits<std::int64_t>::max();
// The magnitude of the most negative 64-bit value.
inline constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;

// Significant digits of the text form of floating-point values.
inline constexpr int kR8Digits = 15;
inline constexpr int kR4Digits = 7;

// Digits of a number read from text that are kept exactly; enough for a
// correctly rounded double, further non-zero digits only nudge the last one.
inline constexpr int kKeptDigits = 800;
// A written exponent is saturated here; far beyond any double or currency.
inline constexpr std::int64_t kExponentCap = 1'000'000'000;

// The longest text, kMaxTextUnits, is public beside AllocText in
// vexlo/values/text.h: the other libraries and the fuzzers refuse by it too.

// Codes Chr accepts: signed 16-bit codes and their unsigned spelling.
inline constexpr std::int32_t kChrMin = -32768;
inline constexpr std::int32_t kChrMax = 65535;

// A counted loop's bound at or beyond this runs "for ever" (INT64_MAX passes).
inline constexpr double kLoopBoundCap = 9.0e18;

// Objects whose default value is again an object are followed this far.
inline constexpr int kDefaultValueDepth = 8;

}  // namespace vexlo::detail
