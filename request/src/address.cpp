#include "vexlo/request/address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/values/text.h"

namespace vexlo::request {

namespace {

constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool IsHex(char16_t c) noexcept { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

}  // namespace

namespace {

// The text after "http://" or "https://" (scheme in any letter case); null
// for any other referer.
std::optional<std::u16string_view> AfterScheme(std::u16string_view referer) noexcept {
  if (StartsWithIgnoringAsciiCase(referer, u"http://")) return referer.substr(7);
  if (StartsWithIgnoringAsciiCase(referer, u"https://")) return referer.substr(8);
  return std::nullopt;
}

// The authority runs to the first character that starts a path, a query or
// a fragment; a user name would sit inside it, before an "@".
std::u16string_view Authority(std::u16string_view rest) noexcept { return rest.substr(0, rest.find_first_of(u"/?#")); }

}  // namespace

RefererVerdict CheckReferer(std::u16string_view referer, std::u16string_view serverName) noexcept {
  if (serverName.empty()) return RefererVerdict::kNoServerName;
  if (referer.empty()) return RefererVerdict::kNoReferer;
  std::optional<std::u16string_view> rest = AfterScheme(referer);
  if (!rest) return RefererVerdict::kNotHttp;
  std::u16string_view authority = Authority(*rest);
  if (authority.find(u'@') != std::u16string_view::npos) return RefererVerdict::kUserName;
  // The host is compared exactly: browsers send it in lower case, and a
  // server name in another case is a referer from somewhere else.
  if (authority.substr(0, serverName.size()) != serverName) return RefererVerdict::kOtherHost;

  std::u16string_view port = authority.substr(serverName.size());
  if (port.empty()) return RefererVerdict::kAccepted;
  if (port.front() != u':') return RefererVerdict::kOtherHost;
  if (port.size() == 1) return RefererVerdict::kBadPort;
  for (char16_t c : port.substr(1))
    if (!IsDigit(c)) return RefererVerdict::kBadPort;
  return RefererVerdict::kAccepted;
}

bool IsSameSiteReferer(std::u16string_view referer, std::u16string_view serverName) noexcept {
  return CheckReferer(referer, serverName) == RefererVerdict::kAccepted;
}

std::u16string_view RefererHost(std::u16string_view referer) noexcept {
  std::optional<std::u16string_view> rest = AfterScheme(referer);
  if (!rest) return {};
  std::u16string_view host = Authority(*rest);
  if (std::size_t at = host.rfind(u'@'); at != std::u16string_view::npos) host.remove_prefix(at + 1);
  // A port follows the last ":" that is not inside a bracketed IPv6 address.
  std::size_t colon = host.rfind(u':');
  std::size_t bracket = host.rfind(u']');
  if (colon != std::u16string_view::npos && (bracket == std::u16string_view::npos || colon > bracket))
    host = host.substr(0, colon);
  return host;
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

namespace {

// Reads an IPv6 text form into its eight groups; tail tells whether the last
// two groups were written as a dotted quad.
bool ParseIpv6(std::u16string_view text, std::uint16_t (&out)[8], bool& tail) noexcept {
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint16_t written[8] = {};
  int count = 0;  // groups written out; an IPv4 tail counts two
  int gap = -1;   // where "::" stands among the written groups
  tail = false;

  if (n >= 2 && text[0] == u':' && text[1] == u':') {
    gap = 0;
    i = 2;
  }
  while (i < n || gap != 0 || count != 0) {  // "::" alone is the unspecified address
    std::size_t start = i;
    unsigned value = 0;
    while (i < n && IsHex(text[i]) && i - start < 5) {
      char16_t c = LowerAscii(text[i++]);
      value = value * 16 + (IsDigit(c) ? unsigned(c - u'0') : unsigned(c - u'a' + 10));
    }
    if (i < n && text[i] == u'.') {
      // Dotted-quad tail: it must run to the end and stand for the last two groups.
      std::u16string_view quad = text.substr(start);
      if (count > 6 || !IsIpv4Address(quad)) return false;
      unsigned bytes[4] = {};
      int b = 0;
      for (char16_t c : quad) {
        if (c == u'.')
          ++b;
        else
          bytes[b] = bytes[b] * 10 + unsigned(c - u'0');
      }
      written[count++] = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
      written[count++] = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
      tail = true;
      break;
    }
    std::size_t digits = i - start;
    if (digits == 0 || digits > 4 || count == 8) return false;
    written[count++] = static_cast<std::uint16_t>(value);
    if (i == n) break;
    if (text[i] != u':') return false;
    ++i;
    if (i < n && text[i] == u':') {
      if (gap >= 0) return false;
      gap = count;
      ++i;
      if (i == n) break;
    } else if (i == n) {
      return false;  // a single trailing colon
    }
  }
  // "::" stands for at least one zero group.
  if (gap < 0 ? count != 8 : count > 7) return false;
  const int zeros = 8 - count;
  int k = 0;
  for (int g = 0; g <= count; ++g) {
    if (g == gap)
      for (int z = 0; z < zeros; ++z) out[k++] = 0;
    if (g < count) out[k++] = written[g];
  }
  return true;
}

void AppendDecimal(std::u16string& out, unsigned v) {
  if (v >= 100) out += char16_t(u'0' + v / 100);
  if (v >= 10) out += char16_t(u'0' + v / 10 % 10);
  out += char16_t(u'0' + v % 10);
}

}  // namespace

bool IsIpv6Address(std::u16string_view text) noexcept {
  std::uint16_t groups[8];
  bool tail;
  return ParseIpv6(text, groups, tail);
}

std::u16string ShortestIpv6Text(std::u16string_view text) {
  std::uint16_t groups[8];
  bool tail;
  if (!ParseIpv6(text, groups, tail)) return std::u16string();
  // A dotted-quad tail stays one; the groups before it are shortened.
  const int hexGroups = tail ? 6 : 8;

  // The longest run of two or more zero groups, the first of equal ones.
  int runStart = -1, runLength = 1;
  for (int g = 0; g < hexGroups;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    const int start = g;
    while (g < hexGroups && groups[g] == 0) ++g;
    if (g - start > runLength) {
      runStart = start;
      runLength = g - start;
    }
  }
  const int runEnd = runStart < 0 ? -1 : runStart + runLength;

  constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(45);
  for (int g = 0; g < hexGroups; ++g) {
    if (g == runStart) {
      out += u"::";
      g = runEnd - 1;
      continue;
    }
    if (g > 0 && g != runEnd) out += u':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (static_cast<unsigned>(groups[g]) >> shift) & 0xFu;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
  }
  if (tail) {
    if (runEnd != hexGroups) out += u':';
    AppendDecimal(out, groups[6] >> 8u);
    out += u'.';
    AppendDecimal(out, groups[6] & 0xFFu);
    out += u'.';
    AppendDecimal(out, groups[7] >> 8u);
    out += u'.';
    AppendDecimal(out, groups[7] & 0xFFu);
  }
  return out;
}

}  // namespace vexlo::request
