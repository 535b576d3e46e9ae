/*
 * Makes the texts that report a failure: a small HTML page for a whole request, and a block for a
 * script error within a page's output. HexStatus and ErrorNumberText write HRESULTs as text. The
 * header lookup of HttpRequest is here as well.
 */
#include "error_answer.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "vexlo/pages/pages.h"
#include "vexlo/values/text.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

// The first match counts. The pointer leads into headers and lasts only while they are unchanged;
// null means absent, which differs from an empty value.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoringAsciiCase(n, name)) return &v;
  }
  return nullptr;
}

HttpAnswer ErrorAnswer(int status, std::string_view message) {
  HttpAnswer a;
  a.status = status;
  // The page says it is UTF-8: bytes that are not become U+FFFD, as FromUtf8 makes them.
  std::string text =
      pages::IsValidUtf8(message) ? pages::HtmlEncodeUtf8(message) : pages::HtmlEncodeUtf8(ToUtf8(FromUtf8(message)));
  a.body = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) +
           "</title></head><body><h1>" + std::to_string(status) + "</h1><p>" + text + "</p></body></html>\r\n";
  a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  // The log gets the message as it came, not HTML-encoded.
  a.log_note = std::string(message);
  return a;
}

std::string HexStatus(HRESULT hr) {
  char buf[16];
  // An HRESULT is signed; the cast gives its plain 32 bits, so eight digits and the ending zero
  // fit in buf.
  std::snprintf(buf, sizeof buf, "%08" PRIX32, static_cast<std::uint32_t>(hr));
  return buf;
}

std::string ErrorNumberText(HRESULT hr) {
  auto bits = static_cast<std::uint32_t>(hr);
  // Script errors carry their number in the low 16 bits under 0x800A: 0x800A000D reads "13
  // (0x800A000D)", while 0x80004005 stays "0x80004005".
  if ((bits & 0xFFFF0000u) == 0x800A0000u) {
    return std::to_string(bits & 0xFFFFu) + " (0x" + HexStatus(hr) + ")";
  }
  return "0x" + HexStatus(hr);
}

std::u16string ErrorBlock(std::string_view page, int line, std::string_view number, std::u16string_view source,
                          std::u16string_view description) {
  std::u16string b =
      u"\r\n<div class=\"vexlo-error\" style=\"border:1px solid #c00;padding:0.5em;font-family:monospace\">";
  b += u"<p><b>Script error</b> in " + pages::HtmlEncode(FromUtf8(page));
  if (line > 0) b += u", line " + FromUtf8(std::to_string(line));
  b += u"</p><p>Error " + pages::HtmlEncode(FromUtf8(number));
  if (!source.empty()) b += u" from " + pages::HtmlEncode(source);
  b += u": " + pages::HtmlEncode(description) + u"</p></div>\r\n";
  return b;
}

}  // namespace vexlo::server
