// The building blocks of the conversions that the script runtime (runtime/)
// also works with: the value behind a VARIANT and exact currency. Internal
// to the value library: only the value library and the runtime use it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vexlo/platform/com.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/variant.h"

namespace vexlo::detail {

// A whole number as currency. Errors: 6 outside the currency range.
std::int64_t CyFromWhole(std::int64_t x);
// A double as currency, read from its shortest decimal form. Errors: 6 for
// infinities, NaN and values outside the currency range.
std::int64_t CyFromDouble(double x);
// Currency as the nearest double.
double DoubleOfCy(std::int64_t cy) noexcept;
// A number read from text that must be finite. Errors: 13 when the text did
// not read (nullopt), 6 for an infinity.
double FiniteOf(std::optional<double> d);
// A decimal (VT_DECIMAL) as the nearest double; nullopt for a scale beyond
// 28, which no decimal value has.
std::optional<double> DoubleOfDecimal(const DECIMAL& x) noexcept;
// The greatest whole decimal not greater than x. Errors: 13 for a scale
// beyond 28.
DECIMAL FloorDecimal(const DECIMAL& x);

}  // namespace vexlo::detail
