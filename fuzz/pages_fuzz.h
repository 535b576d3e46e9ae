// What the fuzz targets of the pages library share: reading the input a
// piece at a time, texts and code pages made from it, the report of a broken
// invariant, and a small site on disk for the targets that resolve paths.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "shown.h"
#include "temp_folder.h"
#include "vexlo/pages/pages.h"

namespace vexlo::fuzz {

// Reports a broken invariant with a readable form of the text at fault and
// aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Broken(const char* target, const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: broken: %s\n  at: \"", target, what);
  for (char c : detail.substr(0, 400)) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      std::fputc(b, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", b);
    }
  }
  std::fprintf(stderr, "\"%s\n", detail.size() > 400 ? " ..." : "");
  std::abort();
}

inline std::string ShownPath(const std::filesystem::path& path) { return path.string(); }

// A broken invariant of the target: the file names itself as kTarget.
#define CHECK(cond, detail)                                     \
  do {                                                          \
    if (!(cond)) ::vexlo::fuzz::Broken(kTarget, #cond, detail); \
  } while (0)

// The input, consumed from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const noexcept { return rest_.empty(); }
  // One byte, 0 once the input is used up.
  std::uint8_t Byte() noexcept {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // The bytes up to the next separator (which is consumed), or all the rest.
  std::string_view Until(std::string_view separator) noexcept {
    std::size_t end = rest_.find(separator);
    std::string_view part = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + separator.size());
    return part;
  }
  std::string_view Rest() noexcept { return std::exchange(rest_, std::string_view()); }

 private:
  std::string_view rest_;
};

// Units awkward for text handling: lone and paired surrogates, the
// byte-order mark, the replacement character, characters of the double-byte
// code pages and look-alikes the ANSI tables map to ASCII.
inline constexpr char16_t kAwkwardUnits[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFD, 0xFFFF, 0x0000, 0x4E2D,
                                             0x6587, 0x3042, 0xAC00, 0x00E9, 0x00FC, 0x0100, 0x0410, 0x05D0, 0x0627,
                                             0x0E01, 0x20AC, 0x2019, 0xFF21, 0x3000, 0x00A0, u'%',   u'+',   u'&',
                                             u'=',   u';',   u' ',   u'<',   u'>',   u'"',   u'\'',  u'\r',  u'\n'};

// 16-bit text from bytes: 0x00-0x7F are themselves, 0x80-0xFE pick an
// awkward unit, 0xFF and two bytes are any unit (little-endian).
inline std::u16string TextOf(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
    } else if (b < 0xFF) {
      out += kAwkwardUnits[(b - 0x80u) % std::size(kAwkwardUnits)];
    } else if (i + 2 < bytes.size()) {
      out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i + 1]) | static_cast<unsigned char>(bytes[i + 2])
                                                                                  << 8);
      i += 2;
    }
  }
  return out;
}

// The code pages a page may name, and two that no page may.
inline constexpr unsigned kCodePages[] = {65001, 936,  932,  949,  950,  874,  1250, 1251, 1252,
                                          1253,  1254, 1255, 1256, 1257, 1258, 0,    1200, 20127};
inline unsigned CodePageOf(std::uint8_t choice) { return kCodePages[choice % std::size(kCodePages)]; }

// The characters of a code page: in UTF-8 every unit but the surrogates
// (which come in pairs); in the others the units u for which
// DecodeText(EncodeText(u)) is u again. Worked out once per code page; every
// ASCII character is one of them in each code page.
inline const std::bitset<65536>& CharactersOf(unsigned codePage) {
  static std::map<unsigned, std::unique_ptr<std::bitset<65536>>> known;
  auto& set = known[codePage];
  if (set) return *set;
  set = std::make_unique<std::bitset<65536>>();
  if (codePage == 65001) {
    set->set();
    for (unsigned u = 0xD800; u <= 0xDFFF; ++u) set->reset(u);
    return *set;
  }
  for (unsigned u = 0; u < 65536; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;  // only in pairs
    const char16_t unit = static_cast<char16_t>(u);
    auto bytes = pages::EncodeText(std::u16string_view(&unit, 1), codePage);
    if (!bytes.ok()) break;  // not supported: no characters
    auto back = pages::DecodeText(*bytes, codePage);
    if (back.ok() && back->size() == 1 && (*back)[0] == unit) set->set(u);
  }
  if (pages::IsSupportedCodePage(codePage))
    for (unsigned u = 0; u < 0x80; ++u)
      if (!set->test(u)) Broken("pages fuzz", "an ASCII character does not survive its code page", {});
  return *set;
}

// Whether every character of text survives the code page alone (a
// surrogate pair counts as one character, in UTF-8 only).
inline bool FitsCodePage(std::u16string_view text, unsigned codePage) {
  const std::bitset<65536>& set = CharactersOf(codePage);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (codePage == 65001 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (!set.test(c)) return false;
  }
  return true;
}

// A folder of files made once per process under the system's temporary
// folder and removed at exit: root/ is the site, the rest lies outside it.
class DiskSite {
 public:
  // files: relative '/'-separated paths (a trailing '/' makes a folder);
  // links: {link, target} pairs, the target relative to the link's folder.
  DiskSite(const char* name, const std::vector<std::string>& files,
           const std::vector<std::pair<std::string, std::string>>& links)
      : folder_(name) {
    namespace fs = std::filesystem;
    fs::create_directory(folder_ / "root");
    for (const std::string& f : files) {
      fs::path path = folder_ / fs::path(std::u8string(f.begin(), f.end()));
      if (f.ends_with('/')) {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "x";
      }
    }
    std::error_code ec;
    for (const auto& [link, target] : links)
      fs::create_symlink(fs::path(std::u8string(target.begin(), target.end())),
                         folder_ / fs::path(std::u8string(link.begin(), link.end())), ec);
    root_ = folder_ / "root";
  }
  DiskSite(const DiskSite&) = delete;
  DiskSite& operator=(const DiskSite&) = delete;

  const std::filesystem::path& base() const noexcept { return folder_.path(); }
  const std::filesystem::path& root() const noexcept { return root_; }

 private:
  test::TempFolder folder_;
  std::filesystem::path root_;
};

// Whether file lies inside folder, both absolute and in one spelling, by
// whole names.
inline bool Inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  auto f = file.begin();
  for (const auto& name : folder) {
    if (name.empty()) continue;
    if (f == file.end() || *f != name) return false;
    ++f;
  }
  return true;
}

}  // namespace vexlo::fuzz
