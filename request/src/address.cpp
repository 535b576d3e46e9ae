#include "vexlo/request/address.h"

#include <cstddef>

#include "vexlo/values/text.h"

namespace vexlo {

namespace {

constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool IsHex(char16_t c) noexcept { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

bool IsSameSiteReferer(std::u16string_view referer, std::u16string_view serverName) noexcept {
  if (serverName.empty()) return false;
  std::u16string_view rest;
  if (StartsWithIgnoringAsciiCase(referer, u"http://"))
    rest = referer.substr(7);
  else if (StartsWithIgnoringAsciiCase(referer, u"https://"))
    rest = referer.substr(8);
  else
    return false;

  // The authority runs to the first character that starts a path, a query or
  // a fragment; a user name would sit inside it, before an "@".
  std::size_t end = rest.find_first_of(u"/?#");
  std::u16string_view authority = rest.substr(0, end);
  if (authority.find(u'@') != std::u16string_view::npos) return false;
  if (!StartsWithIgnoringAsciiCase(authority, serverName)) return false;

  std::u16string_view port = authority.substr(serverName.size());
  if (port.empty()) return true;
  if (port.front() != u':' || port.size() == 1) return false;
  for (char16_t c : port.substr(1))
    if (!IsDigit(c)) return false;
  return true;
}

bool IsIpv4Address(std::u16string_view text) noexcept {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != u'.') return false;
      ++i;
    }
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 3) value = value * 10 + (text[i++] - u'0');
    std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == u'0')) return false;
  }
  return i == text.size();
}

bool IsIpv6Address(std::u16string_view text) noexcept {
  const std::size_t n = text.size();
  std::size_t i = 0;
  int groups = 0;  // 16-bit groups written out; an IPv4 tail counts two
  bool compressed = false;

  if (n >= 2 && text[0] == u':' && text[1] == u':') {
    compressed = true;
    i = 2;
    if (i == n) return true;  // "::", the unspecified address
  }
  while (true) {
    std::size_t start = i;
    while (i < n && IsHex(text[i]) && i - start < 5) ++i;
    if (i < n && text[i] == u'.') {
      // Dotted-quad tail: it must run to the end and stand for the last two groups.
      if (!IsIpv4Address(text.substr(start))) return false;
      groups += 2;
      break;
    }
    std::size_t digits = i - start;
    if (digits == 0 || digits > 4) return false;
    ++groups;
    if (groups > 8) return false;
    if (i == n) break;
    if (text[i] != u':') return false;
    ++i;
    if (i < n && text[i] == u':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == n) break;
    } else if (i == n) {
      return false;  // a single trailing colon
    }
  }
  // "::" stands for at least one zero group.
  return compressed ? groups <= 7 : groups == 8;
}

}  // namespace vexlo
