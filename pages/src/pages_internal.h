// Helpers shared by the library's own files.
#pragma once

#include <string>
#include <string_view>

#include "vexlo/values/text.h"

namespace vexlo::pages {

inline constexpr unsigned kUtf8 = 65001;

bool StartsWithUtf8Bom(std::string_view bytes);

// "the code page N is not supported": the one message for it.
inline std::string UnsupportedCodePage(unsigned codePage) {
  return "the code page " + std::to_string(codePage) + " is not supported";
}

// The value of a hex digit (either letter case), -1 for any other character.
inline int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vexlo::pages
