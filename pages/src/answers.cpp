// What a page may set in the head of its answer.
#include <array>

#include "pages_internal.h"
#include "vexlo/pages/pages.h"

namespace vexlo::pages {

// Checks and classifies pieces of an answer's head, along with the client it goes to, in stateless
// functions that need no order of calls. A status text is split into code and reason, header names
// are matched against a fixed list or searched for an underscore, and cookie attribute text is
// refused when it could end its attribute or its line.
Result<Status> ParseStatus(std::string_view text) {
  constexpr std::string_view kNoStatus = "not a status from 200 to 599";
  if (text.size() < 3) return Fail(std::string(kNoStatus));
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!IsAsciiDigit(text[i])) return Fail(std::string(kNoStatus));
    code = code * 10 + (text[i] - '0');
  }
  if (code < 200 || code > 599) return Fail(std::string(kNoStatus));
  // "404 Not Found" gives 404 and "Not Found"; "404" and "404 " set no reason; "4040" fails here,
  // its fourth character not being a space.
  if (text.size() > 3 && text[3] != ' ') return Fail(std::string(kNoStatus));
  Status status;
  status.code = code;
  if (text.size() > 4) status.reason = std::string(text.substr(4));
  return status;
}

bool StatusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

bool IsFramingHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kFraming = {
      "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Proxy-Connection", "TE", "Trailer",
      "Upgrade"};
  for (std::string_view framing : kFraming)
    if (EqualsIgnoringAsciiCase(name, framing)) return true;
  return false;
}

bool IsDroppedHeader(std::string_view name) { return name.find('_') != std::string_view::npos; }

bool IsLocalClient(std::string_view remoteAddr, const std::vector<std::pair<std::string, std::string>>& headers) {
  if (remoteAddr != "127.0.0.1" && remoteAddr != "::1" && remoteAddr != "::ffff:127.0.0.1") return false;
  for (const auto& [name, value] : headers) {
    // A proxy on this machine also connects from loopback, so the mere presence of a forwarding
    // header, even with an empty value, makes the client not local.
    for (std::string_view forwarded : {"X-Forwarded-For", "Forwarded", "X-Real-IP"})
      if (EqualsIgnoringAsciiCase(std::string_view(name), forwarded)) return false;
  }
  return true;
}

Result<void> CheckCookieAttribute(std::u16string_view value) {
  for (char16_t c : value) {
    if (c == u';') return Fail("a ';' would start another attribute");
    if (c < 0x20 || c == 0x7F) return Fail("no line breaks or control characters");
  }
  return Ok();
}

}  // namespace vexlo::pages
