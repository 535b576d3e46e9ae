#include <optional>
#include <string>
#include <utility>

#include "vexlo/pageobjects/page.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/text.h"

namespace vexlo::request {

namespace {

constexpr std::size_t kCut = 30;  // code units

// Whether an address has a text of at most kCut code units: itself, or
// (shorten) the shortest standard form of a long IPv6 address.
bool Fits(std::u16string_view trimmed, bool* shorten) {
  *shorten = false;
  if (trimmed.size() <= kCut) return true;
  std::u16string shortest = ShortestIpv6Text(trimmed);
  *shorten = !shortest.empty() && shortest.size() <= kCut;
  return *shorten;
}

Variant Answer(std::u16string_view address, bool shorten) {
  return shorten ? Variant::Text(ShortestIpv6Text(address)) : Variant::Text(address);
}

Variant PeerAddress(const pageobjects::PageRef& pageRequest) {
  Variant value = pageobjects::ServerVariable(pageRequest, u"REMOTE_ADDR");
  TextForm peer = TextOf(value);
  if (peer.IsNull()) return Variant::Null();  // Mid and Trim carry Null along
  std::u16string_view trimmed = Trim(peer.View());
  bool shorten = false;
  if (Fits(trimmed, &shorten)) return Answer(trimmed, shorten);
  // The host's own value, too long for any address form: cut, then trimmed,
  // so leading spaces count toward the cut.
  return Variant::Text(Trim(Mid(peer.View(), 1, kCut)));
}

}  // namespace

ForwardedChoice ChooseForwarded(std::u16string_view text) {
  if (text.empty()) return {ForwardedUse::kEmpty, {}, {}, false};
  if (InStr(1, text, u"unknown") > 0) return {ForwardedUse::kUnknown, {}, {}, false};

  // The comma is looked for before the semicolon.
  std::u16string_view candidate = text;
  if (std::int64_t p = InStr(1, text, u","); p > 0)
    candidate = Mid(text, 1, p - 1);
  else if (std::int64_t q = InStr(1, text, u";"); q > 0)
    candidate = Mid(text, 1, q - 1);

  // The header is the client's to write: only a well-formed address is
  // passed on, and exactly as it was checked; anything else, or an address
  // with no form that fits, gives way to the connection's peer.
  std::u16string_view trimmed = Trim(candidate);
  if (!IsIpv4Address(trimmed) && !IsIpv6Address(trimmed)) return {ForwardedUse::kNotAnAddress, candidate, {}, false};
  bool shorten = false;
  if (!Fits(trimmed, &shorten)) return {ForwardedUse::kTooLong, candidate, trimmed, false};
  return {ForwardedUse::kUsed, candidate, trimmed, shorten};
}

Variant getIP(const pageobjects::PageRef& pageRequest) {
  // The host answers every lookup of one name alike during a request, so
  // the forwarded value is read once and reused.
  Variant forwardedValue = pageobjects::ServerVariable(pageRequest, u"HTTP_X_FORWARDED_FOR");
  TextForm forwarded = TextOf(forwardedValue);
  if (forwarded.IsNull()) return PeerAddress(pageRequest);  // not an address
  ForwardedChoice choice = ChooseForwarded(forwarded.View());
  if (choice.use != ForwardedUse::kUsed) return PeerAddress(pageRequest);
  return Answer(choice.address, choice.shorten);
}

}  // namespace vexlo::request
