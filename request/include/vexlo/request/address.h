// The address rules behind chkrq and getIP, on plain text.
#pragma once

#include <string>
#include <string_view>

namespace vexlo::request {

// Whether referer names a page of this server: "http://" or "https://"
// (scheme in any letter case), then an authority that holds no "@" and is
// exactly the server name (code unit for code unit), optionally followed by
// ":" and one or more ASCII digits; then the end, or "/", "?" or "#". An empty
// port (":" alone) is refused. An empty server name matches nothing.
bool IsSameSiteReferer(std::u16string_view referer, std::u16string_view serverName) noexcept;

// Which rule of IsSameSiteReferer decides, for telling why.
enum class RefererVerdict {
  kAccepted,      // a page of this server
  kNoServerName,  // the server name is empty: every request is refused
  kNoReferer,     // the referer is empty
  kNotHttp,       // not an absolute http or https URL
  kUserName,      // the authority holds a user name ("user@host")
  kOtherHost,     // the host is not the server name, code unit for code unit
  kBadPort,       // the server name is followed by ":" and no port number
};
// The verdict of IsSameSiteReferer with its reason; IsSameSiteReferer is
// CheckReferer(...) == RefererVerdict::kAccepted. Errors: none.
RefererVerdict CheckReferer(std::u16string_view referer, std::u16string_view serverName) noexcept;
// The host of an http or https referer: its authority without a user name
// and without a port; empty for any other text. Errors: none.
std::u16string_view RefererHost(std::u16string_view referer) noexcept;

// Dotted-quad IPv4: four decimal numbers 0-255 of one to three digits, no
// sign, no spaces; a number with a leading zero ("01") is refused, since
// some readers take it as octal; "0" itself is fine.
bool IsIpv4Address(std::u16string_view text) noexcept;

// The IPv6 text forms: eight groups of one to four hexadecimal digits (either
// case), "::" at most once standing for one or more zero groups, and an IPv4
// tail (as IsIpv4Address) in place of the last two groups. No zone ("%..."),
// no brackets, no prefix length.
bool IsIpv6Address(std::u16string_view text) noexcept;

// The shortest standard text of an IPv6 address (RFC 5952): hexadecimal in
// lower case without leading zeros, the longest run of two or more zero
// groups (the first of equal runs) written "::", and a dotted-quad tail kept
// as one. The empty text when text is not an IsIpv6Address form.
// Errors: 7 (the text is allocated).
std::u16string ShortestIpv6Text(std::u16string_view text);

}  // namespace vexlo::request
