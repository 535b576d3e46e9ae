// Code page tables from the C library's iconv converters, corrected where the
// converter disagrees with the Windows code page of the same number.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

#include "codepage_build.h"
#include "codepage_fixups.h"
#include "vexlo/platform/codepage.h"

namespace vexlo::platform {
namespace detail {
namespace {

// The ANSI code pages of Windows. Other numbers that iconv knows name other
// vendors' code pages, which Windows does not have.
constexpr unsigned kAnsiCodePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (!*this && errno == ENOMEM) throw std::bad_alloc();
  }
  ~Converter() {
    if (*this) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  explicit operator bool() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in alone, from the initial shift state, shift back included.
  // Returns the number of bytes written, or -1 with errno set when in does
  // not convert exactly (EILSEQ: invalid, EINVAL: incomplete, or an
  // irreversible conversion).
  long Convert(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize) noexcept {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* dst = reinterpret_cast<char*>(out);
    std::size_t srcLeft = inSize, dstLeft = outSize;
    std::size_t irreversible = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    if (irreversible == static_cast<std::size_t>(-1)) return -1;
    if (irreversible != 0 || srcLeft != 0) {
      errno = EILSEQ;
      return -1;
    }
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) != 0) return -1;
    return static_cast<long>(outSize - dstLeft);
  }

 private:
  iconv_t cd_;
};

// Whether bytes decode to the one unit given (little-endian).
bool DecodesTo(Converter& decode, const unsigned char* bytes, std::size_t count, const unsigned char* unit) {
  unsigned char back[16];
  return decode.Convert(bytes, count, back, sizeof back) == 2 && back[0] == unit[0] && back[1] == unit[1];
}

// Whether a byte alone is a whole character of the code page.
bool IsCharacterByte(Converter& decode, unsigned char byte) {
  unsigned char back[16];
  return decode.Convert(&byte, 1, back, sizeof back) > 0;
}

// Whether a byte is neither a character nor the start of one: the converter
// calls it invalid rather than incomplete.
bool IsFreeByte(Converter& decode, unsigned char byte) {
  unsigned char back[16];
  return decode.Convert(&byte, 1, back, sizeof back) < 0 && errno == EILSEQ;
}

// Whether the fixups use byte as a lead byte the converter does not know.
bool LeadsInFixups(const CodePageFixups& fixups, unsigned byte) {
  for (const FixupArea& a : fixups.areas)
    if (byte >= a.leadFirst && byte <= a.leadLast) return true;
  for (const FixupRun& r : fixups.runs)
    if (r.bytes >> 8 == byte) return true;
  return false;
}

void ApplyFixups(const CodePageFixups& fixups, std::int16_t* codes) {
  for (const FixupArea& a : fixups.areas) {
    std::size_t u = a.unit;
    for (unsigned lead = a.leadFirst; lead <= a.leadLast; ++lead)
      for (unsigned trail = a.trailFirst; trail <= a.trailLast; ++trail)
        if (trail != 0x7F) codes[u++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lead << 8 | trail));
  }
  for (const FixupRun& r : fixups.runs)
    for (unsigned i = 0; i < r.count; ++i) {
      unsigned bytes = r.bytes + i;
      codes[r.unit + i] = bytes < 0x100 ? static_cast<std::int16_t>(bytes)
                                        : static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes));
    }
}

}  // namespace

bool BuildCodeTable(unsigned codePage, std::int16_t* codes) {
  if (std::find(std::begin(kAnsiCodePages), std::end(kAnsiCodePages), codePage) == std::end(kAnsiCodePages))
    return false;
  char name[16];
  std::snprintf(name, sizeof name, "CP%u", codePage);
  Converter encode(name, "UTF-16LE"), decode("UTF-16LE", name);
  if (!encode || !decode) return false;
  bool usedByte[256] = {};
  for (std::size_t u = 0; u < kCodeUnits; ++u) {
    codes[u] = kQuestionMark;
    // A surrogate alone is no character; converters differ in what they make of it.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const unsigned char unit[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
    unsigned char bytes[16];
    long n = encode.Convert(unit, 2, bytes, sizeof bytes);
    if (n <= 0) continue;
    // A letter written as a base letter and a combining mark is no character
    // of the code page; Windows does not decompose either.
    if (n > 1 && IsCharacterByte(decode, bytes[0])) continue;
    if (n > 2) return false;
    // Only exact mappings count, as on Windows without best-fit characters.
    if (!DecodesTo(decode, bytes, static_cast<std::size_t>(n), unit)) continue;
    codes[u] = CodeOfBytes(bytes, static_cast<std::size_t>(n));
    if (n == 1) usedByte[bytes[0]] = true;
  }
  const CodePageFixups* fixups = nullptr;
  for (const CodePageFixups& f : kCodePageFixups)
    if (f.codePage == codePage) fixups = &f;
  // Windows passes a byte from 0x80 to 0x9F that its code page leaves free
  // (no character, no lead byte) through as the control character of the
  // same number.
  for (unsigned b = 0x80; b <= 0x9F; ++b)
    if (codes[b] == kQuestionMark && !usedByte[b] && IsFreeByte(decode, static_cast<unsigned char>(b)) &&
        (fixups == nullptr || !LeadsInFixups(*fixups, b)))
      codes[b] = static_cast<std::int16_t>(b);
  if (fixups != nullptr) ApplyFixups(*fixups, codes);
  return true;
}

}  // namespace detail

// A system without an ANSI code page of its own: the one named by
// VEXLO_CODEPAGE (a number) stands for the system's setting, so that the
// command can run a module it loads under another code page.
unsigned SystemAnsiCodePage() noexcept {
  const char* text = std::getenv("VEXLO_CODEPAGE");
  if (text == nullptr) return 0;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > 100000) return 0;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  return value;
}

}  // namespace vexlo::platform
