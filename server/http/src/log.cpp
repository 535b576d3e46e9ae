#include "vexlo/server/http/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "vexlo/pages/pages.h"
#include "vexlo/platform/utc.h"

namespace vexlo::server {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

void AppendLogText(std::string& out, std::string_view line) {
  std::size_t plain = 0;  // the start of the bytes not yet copied
  for (std::size_t i = 0; i < line.size();) {
    auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    std::size_t n = b < 0x80 ? 0 : pages::Utf8SequenceAt(line, i);
    // U+0080 to U+009F: CSI (U+009B) and the other C1 controls, which
    // terminals act on as they do on ESC.
    bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0;
    if (n != 0 && !c1) {
      i += n;
      continue;
    }
    out.append(line.substr(plain, i - plain));
    std::size_t escaped = c1 ? 2 : 1;
    for (std::size_t k = 0; k < escaped; ++k) AppendEscaped(out, static_cast<unsigned char>(line[i + k]));
    i += escaped;
    plain = i;
  }
  out.append(line.substr(plain));
}

}  // namespace

std::string LogText(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  AppendLogText(out, line);
  return out;
}

std::string LogQuote(std::string_view text) {
  if (text.size() <= kLogQuoteBytes) return std::string(text);
  std::size_t cut = kLogQuoteBytes;
  // Back to the start of a character: a UTF-8 continuation byte is 10xxxxxx.
  for (int k = 0; k < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
  return std::string(text.substr(0, cut)) + "...(" + std::to_string(text.size()) + " bytes, cut)";
}

namespace {
std::mutex gMutex;
std::ofstream gLogFile;  // open when --log names a file
}  // namespace

Result<void> OpenLogFile(const std::filesystem::path& file) {
  std::lock_guard lock(gMutex);
  gLogFile.close();
  errno = 0;
  gLogFile.open(file, std::ios::binary | std::ios::app);
  if (!gLogFile.is_open()) {
    std::string reason = errno != 0 ? std::strerror(errno) : "it cannot be opened for appending";
    return Fail(reason);
  }
  return Ok();
}

void Log(std::string_view line) {
  std::string text = platform::UtcStamp();
  text.reserve(text.size() + line.size() + 2);
  text.push_back(' ');
  AppendLogText(text, line);
  text.push_back('\n');
  std::lock_guard lock(gMutex);
  // Bytes, not the console's code page: the log is UTF-8 wherever it goes.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (gLogFile.is_open()) {
    gLogFile.write(text.data(), static_cast<std::streamsize>(text.size()));
    gLogFile.flush();
  }
}

}  // namespace vexlo::server
