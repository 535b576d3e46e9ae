// The method table of vexlo.function as a page author reads it.
#pragma once

#include <span>
#include <string_view>

namespace vexlo::cli {

enum class Passing { kNone, kValue, kReference };

struct MethodEntry {
  int n;  // place in the interface: dispatch identifier 0x60030000 + n
  std::u16string_view name;
  std::u16string_view param;      // empty when the method takes none
  std::u16string_view paramType;  // "Variant", or the scripting context's interface
  Passing passing;
  bool assigned;  // a by-reference argument the method writes back
  bool hasResult;
  std::u16string_view purpose;
};

inline constexpr long kFirstDispid = 0x60030000;

// The fifteen methods in interface order. Errors: none.
std::span<const MethodEntry> Methods() noexcept;
// The entry of a name, ASCII letter case ignored, as the dispatch lookup
// finds it; null for a name outside the table. Errors: none.
const MethodEntry* FindMethod(std::u16string_view name) noexcept;

}  // namespace vexlo::cli
