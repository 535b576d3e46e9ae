// Answers taken from the current request's server variables.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo {

// The off-site submission guard. Accepts exactly a referer that is an
// absolute http or https URL (scheme in any letter case) without user
// information whose host equals the server name (ASCII case ignored),
// followed by nothing, a port, a path, a query or a fragment; refuses
// everything else, and every request when the server name is empty. A
// refusal writes the warning, "<br>" and the credit line and ends the
// response. Always returns Empty. Errors: kObjectRequired for an empty
// reference; the host's error for a failed call (what was written stays);
// that of CStr for a variable without a text form.
Variant chkrq(IDispatch* pageRequest, IDispatch* pageResponse);

// The client's address: the first forwarded address when it is a
// well-formed IPv4 or IPv6 address, otherwise the peer address; cut to 30
// code units and trimmed. Always VT_BSTR. Errors: as chkrq.
Variant getIP(IDispatch* pageRequest);

// The credit line written on a refusal (a build-time setting).
std::u16string_view CreditLine() noexcept;
// The warning written on a refusal.
std::u16string_view RefusalWarning() noexcept;

}  // namespace vexlo
