/*
 * Converts between UTF-8 and UTF-16 without ever failing on malformed input: what cannot be
 * decoded becomes U+FFFD. Decoding collects a sequence, checks the resulting value and writes one
 * or two units; encoding joins surrogate pairs first and then picks a length of one to four bytes.
 */
#include "vexlo/values/utf8.h"

#include <cstdint>

namespace vexlo {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLead(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// The caller must have ruled out surrogates and values above 0x10FFFF. U+1F600 leaves 0xF600 after
// the subtraction, which splits into 0xD83D and 0xDE00.
void PutCodePoint(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0;
    // Smallest value that needs this sequence length; anything below it is an overlong form. E0 80
    // 80 decodes to 0 and is rejected against 0x800.
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // A maximal well-formed prefix that breaks off is one replacement.
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= text.size() || (static_cast<std::uint8_t>(text[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
      c = (c << 6) | (static_cast<std::uint8_t>(text[j]) & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += kReplacement;
      // After a broken sequence j rests on the byte that did not fit, so that byte is decoded
      // afresh: E2 82 41 gives one U+FFFD and then "A".
      i = j;
      continue;
    }
    PutCodePoint(out, c);
    i = j;
  }
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsLead(text[i]) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      // The increment consumes the trail unit, so the loop does not meet it again as an unpaired
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (IsLead(text[i]) || IsTrail(text[i])) {
      c = kReplacement;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  // A lower bound only: one unit can take three bytes, and the string then grows.
  out.reserve(text.size());
  AppendUtf8(out, text);
  return out;
}

}  // namespace vexlo
