// Text in a page's code page: UTF-8, or an ANSI code page read through the
// platform's table of codes (unit -> bytes), turned round once per code page
// into a table of characters (bytes -> unit).
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/values/utf8.h"

namespace vexlo::pages {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

struct DecodeTable {
  unsigned codePage = 0;
  // Index b for a single byte, l*256+t for a lead and trail byte; U+FFFD where
  // no character has those bytes (so a missing pair reads as the replacement).
  std::array<char16_t, 65536> units;
  std::array<bool, 256> lead{};
};

std::unique_ptr<DecodeTable> BuildDecodeTable(unsigned codePage, const std::int16_t* codes) {
  auto table = std::make_unique<DecodeTable>();
  table->codePage = codePage;
  table->units.fill(kReplacement);
  // Several units can share bytes (the system's best-fit mappings send some
  // characters to a look-alike); the smallest unit is the character itself
  // in every code page we support, so the first one found wins.
  for (unsigned u = 0; u < 65536; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    auto code = static_cast<std::uint16_t>(codes[u]);
    if (code == '?' && u != '?') continue;  // not representable
    if (table->units[code] != kReplacement) continue;
    table->units[code] = static_cast<char16_t>(u);
    if (code >= 256) table->lead[code >> 8] = true;
  }
  return table;
}

// Built at first use of each code page and kept until the process ends.
const DecodeTable* DecodeTableFor(unsigned codePage) {
  static std::mutex mutex;
  static auto* tables = new std::vector<std::unique_ptr<DecodeTable>>;
  std::lock_guard lock(mutex);
  for (const auto& t : *tables)
    if (t->codePage == codePage) return t.get();
  const std::int16_t* codes = platform::AnsiCodeTableFor(codePage);
  if (codes == nullptr) return nullptr;
  tables->push_back(BuildDecodeTable(codePage, codes));
  return tables->back().get();
}

// Whether text[i] starts a surrogate pair: one character in two units.
bool PairAt(std::u16string_view text, std::size_t i) noexcept {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

}  // namespace

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  std::size_t n;
  unsigned low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

std::string_view CharsetName(unsigned codePage) {
  switch (codePage) {
    case kUtf8:
      return "utf-8";
    case 936:
      return "gbk";
    case 950:
      return "big5";
    case 932:
      return "shift_jis";
    case 949:
      return "euc-kr";
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258: {
      static const std::string kNames[] = {"windows-874",  "windows-1250", "windows-1251", "windows-1252",
                                           "windows-1253", "windows-1254", "windows-1255", "windows-1256",
                                           "windows-1257", "windows-1258"};
      return kNames[codePage == 874 ? 0 : codePage - 1249];
    }
    default:
      return {};
  }
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool StartsWithUtf8Bom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

bool IsSupportedCodePage(unsigned codePage) {
  return codePage == kUtf8 || platform::AnsiCodeTableFor(codePage) != nullptr;
}

Result<std::u16string> DecodeText(std::string_view bytes, unsigned codePage) {
  if (codePage == kUtf8) {
    if (StartsWithUtf8Bom(bytes)) bytes.remove_prefix(3);
    return FromUtf8(bytes);
  }
  const DecodeTable* table = DecodeTableFor(codePage);
  if (table == nullptr) return Fail(UnsupportedCodePage(codePage));
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (!table->lead[b]) {
      text.push_back(table->units[b]);
      continue;
    }
    char16_t unit = kReplacement;
    if (i + 1 < bytes.size())
      unit = table->units[static_cast<std::size_t>(b << 8 | static_cast<unsigned char>(bytes[i + 1]))];
    // A broken pair gives up only its lead byte: the next byte may be markup.
    if (unit != kReplacement) ++i;
    text.push_back(unit);
  }
  return text;
}

Result<std::string> EncodeText(std::u16string_view text, unsigned codePage) {
  if (codePage == kUtf8) return ToUtf8(text);
  const std::int16_t* codes = platform::AnsiCodeTableFor(codePage);
  if (codes == nullptr) return Fail(UnsupportedCodePage(codePage));
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // A surrogate pair is one character the code page lacks: one '?'.
    if (PairAt(text, i)) {
      bytes.push_back('?');
      ++i;
      continue;
    }
    auto code = static_cast<std::uint16_t>(codes[u]);
    if (code >= 256) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
  }
  return bytes;
}

std::size_t EncodedSize(std::u16string_view text, unsigned codePage) {
  const std::int16_t* codes = codePage == kUtf8 ? nullptr : platform::AnsiCodeTableFor(codePage);
  if (codePage != kUtf8 && codes == nullptr) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (PairAt(text, i)) {
      // As ToUtf8 writes a pair, four bytes; as EncodeText, one '?'.
      n += codes == nullptr ? 4 : 1;
      ++i;
    } else if (codes == nullptr) {
      n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;  // a lone surrogate as U+FFFD, three
    } else {
      n += static_cast<std::uint16_t>(codes[u]) >= 256 ? 2 : 1;
    }
  }
  return n;
}

}  // namespace vexlo::pages
