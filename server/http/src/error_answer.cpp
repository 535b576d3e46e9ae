/*
 * Builds the HTML that reports errors: a whole answer page for an HTTP status, or a bordered block
 * that describes a script error inside a page. Both block functions go through one template, so
 * the UTF-16 and UTF-8 forms keep the same layout. Text from callers is HTML-encoded before it
 * joins the markup, and no state is kept between calls.
 */
#include "vexlo/server/http/error_answer.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "vexlo/pages/pages.h"
#include "vexlo/values/error.h"
#include "vexlo/values/utf8.h"

namespace vexlo::server {

namespace {

// HTML of UTF-8 text, for a page that says it is UTF-8: bytes that are not
// become U+FFFD, as FromUtf8 makes them.
std::string Html(std::string_view utf8) {
  // Valid text skips the round trip through UTF-16; only text with bad bytes pays for two
  // conversions.
  return pages::IsValidUtf8(utf8) ? pages::HtmlEncodeUtf8(utf8) : pages::HtmlEncodeUtf8(ToUtf8(FromUtf8(utf8)));
}
std::u16string Html(std::u16string_view text) { return pages::HtmlEncode(text); }

void Append(std::string& out, std::string_view ascii) { out += ascii; }
// Widens each char to one UTF-16 unit without decoding, so a multi-byte UTF-8 sequence passed here
// would turn into several wrong characters.
void Append(std::u16string& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

// The block in the text of the page it ends: UTF-16 after a script's
// output, UTF-8 alone in an answer. page and number are UTF-8.
template <class Char>
std::basic_string<Char> Block(std::string_view page, int line, std::string_view number,
                              std::basic_string_view<Char> source, std::basic_string_view<Char> description,
                              std::string_view lineNote, std::basic_string_view<Char> code) {
  std::basic_string<Char> b;
  Append(b, "\r\n<div class=\"vexlo-error\" style=\"border:1px solid #c00;padding:0.5em;font-family:monospace\">");
  Append(b, "<p><b>Script error</b> in ");
  // The same bytes either way: UTF-16 of them in a UTF-16 block.
  if constexpr (std::is_same_v<Char, char>) {
    b += Html(page);
  } else {
    b += Html(FromUtf8(page));
  }
  if (line > 0) Append(b, ", line " + std::to_string(line));
  if (!lineNote.empty()) {
    Append(b, line > 0 ? " (" : ", ");
    Append(b, pages::HtmlEncodeUtf8(lineNote));
    if (line > 0) Append(b, ")");
  }
  Append(b, "</p><p>Error ");
  if constexpr (std::is_same_v<Char, char>) {
    b += Html(number);
  } else {
    b += Html(FromUtf8(number));
  }
  if (!source.empty()) {
    Append(b, " from ");
    b += Html(source);
  }
  Append(b, ": ");
  b += Html(description);
  Append(b, "</p>");
  // Empty code leaves out the whole pre element, so no blank box is shown.
  if (!code.empty()) {
    Append(b, "<pre>");
    b += Html(code);
    Append(b, "</pre>");
  }
  Append(b, "</div>\r\n");
  return b;
}

}  // namespace

HttpAnswer ErrorAnswer(int status, std::string_view message) {
  HttpAnswer a;
  a.status = status;
  std::string text = Html(message);
  a.body = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + std::to_string(status) +
           "</title></head><body><h1>" + std::to_string(status) + "</h1><p>" + text + "</p></body></html>\r\n";
  a.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  // The log note keeps the message as it came, not the encoded text of the page.
  a.logNote = std::string(message);
  return a;
}

std::string ErrorNumberText(HRESULT hr) {
  auto bits = static_cast<std::uint32_t>(hr);
  // The upper 16 bits select the form: 0x800A000D gives 13 followed by the hex code in
  // parentheses, while 0x80004005 gives the hex code alone.
  if ((bits & 0xFFFF0000u) == 0x800A0000u) {
    return std::to_string(bits & 0xFFFFu) + " (" + HexCode(hr) + ")";
  }
  return HexCode(hr);
}

std::u16string ErrorBlock(std::string_view page, int line, std::string_view number, std::u16string_view source,
                          std::u16string_view description, std::string_view lineNote, std::u16string_view code) {
  return Block(page, line, number, source, description, lineNote, code);
}

std::string ErrorBlockUtf8(std::string_view page, int line, std::string_view number, std::string_view source,
                           std::string_view description) {
  // The empty note and code leave out both of those parts.
  return Block(page, line, number, source, description, {}, std::string_view());
}

}  // namespace vexlo::server
