// Answers taken from the current request's server variables.
#pragma once

#include <string_view>

#include "vexlo/pageobjects/page.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo::request {

// The off-site submission guard. Accepts exactly a referer that is an
// absolute http or https URL (scheme in any letter case) without user
// information whose host equals the server name exactly (code unit for code
// unit: browsers send host names in lower case), followed by nothing, a
// port, a path, a query or a fragment; refuses everything else, and every
// request when the server name is empty. A
// refusal writes the warning, "<br>" and the credit line and ends the
// response. Always returns Empty. Errors: kObjectRequired for an empty
// reference, or before a host call once the page has ended; the host's error for a failed call (what was written
// stays); that of CStr for a variable without a text form.
Variant chkrq(const pageobjects::PageRef& pageRequest, const pageobjects::PageRef& pageResponse);

// The client's address. HTTP_X_FORWARDED_FOR is read once: empty or holding
// "unknown" gives the peer address (REMOTE_ADDR); otherwise its text before
// the first "," (else before the first ";", else all of it), trimmed of
// spaces, is the candidate. A candidate that is a well-formed IPv4 or IPv6
// address (see address.h) is the answer exactly as checked when it has at
// most 30 code units; a longer IPv6 address is given in its shortest
// standard form (ShortestIpv6Text) when that fits. Any other candidate gives
// the peer address, under the same rule (trimmed, exact when it fits, an IPv6
// address shortened), except that it is not judged as an address: only a
// peer value that still does not fit is cut to its first 30 code units and
// then trimmed. VT_BSTR (Null only if the host gives Null for REMOTE_ADDR).
// Errors: kObjectRequired for an empty reference (also once the page has
// ended); the host's error for a failed lookup; 13 for a variable holding an
// array; 7.
Variant getIP(const pageobjects::PageRef& pageRequest);

// How getIP treats the text of HTTP_X_FORWARDED_FOR, for telling why.
enum class ForwardedUse {
  kEmpty,         // empty: the peer address
  kUnknown,       // holds "unknown": the peer address
  kNotAnAddress,  // the candidate is no IPv4 or IPv6 address: the peer address
  kTooLong,       // an address with no text of at most 30 code units: the peer address
  kUsed,          // the address is the answer
};
struct ForwardedChoice {
  ForwardedUse use;
  // The text before the first "," (else before the first ";", else all of
  // it), untrimmed; empty for kEmpty and kUnknown.
  std::u16string_view candidate;
  // The candidate trimmed of spaces, for kTooLong and kUsed.
  std::u16string_view address;
  // For kUsed: the answer is ShortestIpv6Text(address) rather than address.
  bool shorten;
};
// The rule getIP follows for a forwarded value that has a text form.
// Errors: 7 (the shortest form of a long IPv6 address is made to be measured).
ForwardedChoice ChooseForwarded(std::u16string_view forwarded);

// The credit line written on a refusal (a build-time setting).
std::u16string_view CreditLine() noexcept;
// The warning written on a refusal.
std::u16string_view RefusalWarning() noexcept;

}  // namespace vexlo::request
