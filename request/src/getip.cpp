#include <optional>
#include <string>
#include <utility>

#include "vexlo/host/page.h"
#include "vexlo/request/address.h"
#include "vexlo/request/request.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/text.h"

namespace vexlo {

namespace {

constexpr std::size_t kCut = 30;  // code units

// The answer for an address when it fits the cut: the trimmed text itself,
// or for a long IPv6 address its shortest standard form. Nothing when
// neither fits.
std::optional<Variant> Fitting(std::u16string_view trimmed) {
  if (trimmed.size() <= kCut) return Variant::Text(trimmed);
  std::u16string shortest = ShortestIpv6Text(trimmed);
  if (!shortest.empty() && shortest.size() <= kCut) return Variant::Text(shortest);
  return std::nullopt;
}

Variant PeerAddress(IDispatch* pageRequest) {
  Variant value = host::ServerVariable(pageRequest, u"REMOTE_ADDR");
  TextForm peer = TextOf(value);
  if (peer.IsNull()) return Variant::Null();  // Mid and Trim carry Null along
  if (std::optional<Variant> answer = Fitting(Trim(peer.View()))) return std::move(*answer);
  // The host's own value, too long for any address form: cut, then trimmed,
  // so leading spaces count toward the cut.
  return Variant::Text(Trim(Mid(peer.View(), 1, kCut)));
}

}  // namespace

Variant getIP(IDispatch* pageRequest) {
  // The host answers every lookup of one name alike during a request, so
  // the forwarded value is read once and reused.
  Variant forwardedValue = host::ServerVariable(pageRequest, u"HTTP_X_FORWARDED_FOR");
  TextForm forwarded = TextOf(forwardedValue);
  if (forwarded.IsNull()) return PeerAddress(pageRequest);  // not an address
  std::u16string_view text = forwarded.View();

  if (text.empty() || InStr(1, text, u"unknown") > 0) return PeerAddress(pageRequest);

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
  if (!IsIpv4Address(trimmed) && !IsIpv6Address(trimmed)) return PeerAddress(pageRequest);
  if (std::optional<Variant> answer = Fitting(trimmed)) return std::move(*answer);
  return PeerAddress(pageRequest);
}

}  // namespace vexlo
