// Helpers shared by the library's own files.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::pages {

inline constexpr unsigned kUtf8 = 65001;

bool StartsWithUtf8Bom(std::string_view bytes);

inline constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <typename Char>
constexpr bool EqualsAsciiNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    Char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<Char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<Char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vexlo::pages
