// One allocation of a result text of known length.
#pragma once

#include <cstdint>

#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"
#include "vexlo/values/error.h"

namespace vexlo::detail {

// The longest text we ask for: 0x7FFFFFF0 bytes, well inside what the
// system's SysAllocStringLen accepts on every platform, so a larger request is
// refused before any memory is touched.
inline constexpr std::uint64_t kMaxTextUnits = 0x7FFFFFF0u / sizeof(OLECHAR);

// A text of units code units, its contents to be filled by the caller.
// Errors: 7 when units exceeds kMaxTextUnits or the allocation fails.
inline platform::Bstr AllocText(std::uint64_t units) {
  if (units > kMaxTextUnits) Raise(ErrorNumber::kOutOfMemory);
  platform::Bstr text = platform::Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(units)));
  if (!text) Raise(ErrorNumber::kOutOfMemory);
  return text;
}

}  // namespace vexlo::detail
