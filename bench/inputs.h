// The texts the benchmarks run on. Every text is fixed (a seeded generator),
// so runs compare like with like.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo::bench {

enum class Mix {
  kAscii,    // letters, digits and inner underscores: an identifier, free of forbidden marks
  kDigits,   // the digits 0-9 only
  kChinese,  // ideographs from U+4E00 to U+9FA5, all double-byte in code page 936
  kMixed,    // runs of ASCII identifier text and of ideographs, ASCII first
};

// units code units of the mix.
std::u16string Make(Mix mix, std::size_t units);

// A 254-unit address that passes every step of the check.
std::u16string LongAddress();

// units code units of prose (ASCII words and ideographs, nothing the HTML
// encoder changes), a CR LF after every 80 units of text.
std::u16string Body(std::size_t units);

}  // namespace vexlo::bench
