// ChkEmail: the shape of an address, tested in turn; the first test that
// fails gives False. The two parts are views of the text form, so no
// list of parts is built.

#include <string_view>

#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/values/convert.h"

namespace vexlo {

namespace {

using checks_detail::Find;
using checks_detail::FindIfNot;
using checks_detail::FindLast;
using checks_detail::HasPair;
using checks_detail::InRange;
using checks_detail::Is;
using checks_detail::kNotFound;
using checks_detail::Mask;

// A unit that passes the character test: numeric on its own (an ASCII digit)
// or, lower-cased (A-Z only), one of the address set
// "abcdefghijklmnopqrstuvwxyz_-.".
constexpr Mask AddressUnit(char16_t c) noexcept {
  return InRange(c, u'0', u'9') | InRange(static_cast<char16_t>(c | 0x20), u'a', u'z') | Is(c, u'_') | Is(c, u'-') |
         Is(c, u'.');
}

// A part is not empty, has only address units and neither begins nor ends
// with a full stop.
bool PartPasses(std::u16string_view part) noexcept {
  if (part.empty()) return false;
  if (FindIfNot(part, AddressUnit) != kNotFound) return false;
  return part.front() != u'.' && part.back() != u'.';
}

bool Accepted(std::u16string_view address) noexcept {
  // Exactly two parts: one "@" and no second one.
  const std::size_t at = Find(address, u'@');
  if (at == kNotFound) return false;
  const std::u16string_view local = address.substr(0, at);
  const std::u16string_view domain = address.substr(at + 1);
  if (Find(domain, u'@') != kNotFound) return false;
  // The local part, then the domain part.
  if (!PartPasses(local) || !PartPasses(domain)) return false;
  // The domain needs a full stop; the last one starts the top label.
  const std::size_t lastDot = FindLast(domain, u'.');
  if (lastDot == kNotFound) return false;
  // The top label, after the last full stop, has 2 or 3 units.
  const std::size_t label = domain.size() - lastDot - 1;
  if (label != 2 && label != 3) return false;
  // No two full stops side by side anywhere in the address.
  return !HasPair(address, u'.');
}

}  // namespace

Variant ChkEmail(const VARIANT& email) {
  // CStr of Null is 94; a value without a text form fails as well. The text
  // is read once; every test looks at that one view.
  TextForm form = CStrView(email);
  return Variant::Bool(Accepted(form.View()));
}

}  // namespace vexlo
