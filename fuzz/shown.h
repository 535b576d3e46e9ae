// 16-bit text as the fuzz targets' reports show it: printable ASCII as it
// is, every other unit as \uXXXX, cut after limit characters with "...".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace vexlo::fuzz {

inline std::string Shown(std::u16string_view text, std::size_t limit = std::string::npos) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
    if (out.size() > limit) {
      out += "...";
      break;
    }
  }
  return out;
}

}  // namespace vexlo::fuzz
