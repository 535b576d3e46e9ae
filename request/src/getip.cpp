#include "vexlo/host/page.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/text.h"

namespace vexlo {

namespace {

constexpr std::int64_t kCut = 30;

// The answer made from the chosen candidate: cut first, then trimmed, so
// leading spaces count toward the cut.
Variant Answer(std::u16string_view candidate) { return Variant::Text(Trim(Mid(candidate, 1, kCut))); }

Variant PeerAddress(IDispatch* pageRequest) {
  Variant value = host::ServerVariable(pageRequest, u"REMOTE_ADDR");
  TextForm peer = TextOf(value);
  if (peer.IsNull()) return Variant::Null();  // Mid and Trim carry Null along
  return Answer(peer.View());
}

}  // namespace

ForwardedChoice ChooseForwarded(std::u16string_view text) {
  if (text.empty()) return {ForwardedUse::kEmpty, {}};
  if (InStr(1, text, u"unknown") > 0) return {ForwardedUse::kUnknown, {}};

  // The comma is looked for before the semicolon.
  std::u16string_view candidate = text;
  if (std::int64_t p = InStr(1, text, u","); p > 0)
    candidate = Mid(text, 1, p - 1);
  else if (std::int64_t q = InStr(1, text, u";"); q > 0)
    candidate = Mid(text, 1, q - 1);

  // The header is the client's to write: only a well-formed address is
  // passed on, anything else gives way to the connection's peer.
  std::u16string_view trimmed = Trim(candidate);
  if (!IsIpv4Address(trimmed) && !IsIpv6Address(trimmed)) return {ForwardedUse::kNotAnAddress, candidate};
  return {ForwardedUse::kUsed, candidate};
}

Variant getIP(IDispatch* pageRequest) {
  // The host answers every lookup of one name alike during a request, so
  // the forwarded value is read once and reused.
  Variant forwardedValue = host::ServerVariable(pageRequest, u"HTTP_X_FORWARDED_FOR");
  TextForm forwarded = TextOf(forwardedValue);
  if (forwarded.IsNull()) return PeerAddress(pageRequest);  // not an address
  ForwardedChoice choice = ChooseForwarded(forwarded.View());
  if (choice.use != ForwardedUse::kUsed) return PeerAddress(pageRequest);
  return Answer(choice.candidate);
}

}  // namespace vexlo
