/*
 * Builds texts of an exact length, counted in UTF-16 units. Make and Body each start a new
 * generator from the same seed, so a text depends on the arguments alone, not on earlier calls;
 * one more or one fewer draw changes everything after it. LongAddress draws nothing and derives
 * its units from their positions.
 */
#include "inputs.h"

#include <cstdint>

namespace vexlo::bench {

namespace {

// A small fixed generator (64-bit LCG, high bits).
class Draw {
 public:
  // Gives 0 to n - 1; n must not be 0. The low bits of such a generator repeat quickly, so the
  // shift drops them.
  std::uint32_t Next(std::uint32_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>((state_ >> 33) % n);
  }

 private:
  std::uint64_t state_ = 0x5eed;
};

// Letters come first: drawing from 52 leaves the digits out, from 62 includes them.
constexpr std::u16string_view kLetters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

char16_t Ideograph(Draw& d) { return static_cast<char16_t>(0x4E00 + d.Next(0x9FA5 - 0x4E00 + 1)); }

}  // namespace

std::u16string Make(Mix mix, std::size_t units) {
  Draw d;
  std::u16string s;
  s.reserve(units);
  while (s.size() < units) {
    switch (mix) {
      case Mix::kAscii:
        // Underscores only inside: the text stays a valid identifier.
        if (s.size() % 9 == 4 && s.size() + 1 < units) {
          // Falls on positions 4, 13, 22 and so on, but not on the last: of 5 units, the fifth is
          // a letter.
          s += u'_';
        } else {
          s += kLetters[d.Next(52)];
        }
        break;
      case Mix::kDigits:
        s += static_cast<char16_t>(u'0' + d.Next(10));
        break;
      case Mix::kChinese:
        s += Ideograph(d);
        break;
      case Mix::kMixed: {
        for (std::uint32_t k = 1 + d.Next(6); k > 0 && s.size() < units; --k) s += kLetters[d.Next(62)];
        for (std::uint32_t k = 1 + d.Next(4); k > 0 && s.size() < units; --k) s += Ideograph(d);
        break;
      }
    }
  }
  return s;
}

std::u16string LongAddress() {
  // 64 units before the "@", 189 after: 254 in all.
  std::u16string local;
  while (local.size() < 64) local += local.size() % 8 == 7 ? u'.' : kLetters[local.size() % 26];
  // Position 63 got a dot (63 % 8 is 7), which may not end the local part.
  local.back() = u'z';
  std::u16string domain;
  while (domain.size() < 186)
    domain += domain.size() % 12 == 11 ? u'.' : (domain.size() % 12 == 5 ? u'-' : kLetters[domain.size() % 26]);
  // Position 185 got a hyphen (185 % 12 is 5), which may not end a label.
  domain.back() = u'q';
  domain += u".cn";
  return local + u"@" + domain;
}

std::u16string Body(std::size_t units) {
  Draw d;
  std::u16string s;
  s.reserve(units);
  std::size_t line = 0;
  while (s.size() < units) {
    if (line == 80) {
      s += u"\r\n";
      line = 0;
      continue;
    }
    const std::uint32_t r = d.Next(10);
    s += r < 2 ? u' ' : r < 4 ? Ideograph(d) : kLetters[d.Next(52)];
    ++line;
  }
  // A line break can overshoot by one: for 81 units the text grows from 80 to 82 and is cut after
  // the CR.
  s.resize(units);
  return s;
}

}  // namespace vexlo::bench
