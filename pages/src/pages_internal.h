// Helpers shared by the library's own files.
#pragma once

#include <string>
#include <string_view>

#include "vexlo/values/text.h"

namespace vexlo::pages {

inline constexpr unsigned kUtf8 = 65001;

bool StartsWithUtf8Bom(std::string_view bytes);

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vexlo::pages
