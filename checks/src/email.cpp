// ChkEmail: the shape of an address, tested in turn; the first test that
// fails gives False. The two parts are views of the text form, so no
// list of parts is built.

#include <string_view>

#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/values/convert.h"

namespace vexlo::checks {

namespace {

using detail::Find;
using detail::FindIfNot;
using detail::FindLast;
using detail::HasPair;
using detail::InRange;
using detail::Is;
using detail::kNotFound;
using detail::Mask;

// A unit that passes the character test: numeric on its own (an ASCII digit)
// or, lower-cased (A-Z only), one of the address set
// "abcdefghijklmnopqrstuvwxyz_-.".
constexpr Mask AddressUnit(char16_t c) noexcept {
  return InRange(c, u'0', u'9') | InRange(static_cast<char16_t>(c | 0x20), u'a', u'z') | Is(c, u'_') | Is(c, u'-') |
         Is(c, u'.');
}

// A part is not empty, has only address units and neither begins nor ends
// with a full stop. `offset` is where the part starts in the address.
EmailFinding PartFault(std::u16string_view part, std::size_t offset, bool local) noexcept {
  if (part.empty()) return {local ? EmailFault::kEmptyLocal : EmailFault::kEmptyDomain, offset};
  if (std::size_t at = FindIfNot(part, AddressUnit); at != kNotFound)
    return {local ? EmailFault::kLocalCharacter : EmailFault::kDomainCharacter, offset + at};
  const EmailFault dot = local ? EmailFault::kLocalDot : EmailFault::kDomainDot;
  if (part.front() == u'.') return {dot, offset};
  if (part.back() == u'.') return {dot, offset + part.size() - 1};
  return {};
}

}  // namespace

EmailFinding FindEmailFault(std::u16string_view address) noexcept {
  // Exactly two parts: one "@" and no second one.
  const std::size_t at = Find(address, u'@');
  if (at == kNotFound) return {EmailFault::kNoAt};
  const std::u16string_view local = address.substr(0, at);
  const std::u16string_view domain = address.substr(at + 1);
  if (std::size_t second = Find(domain, u'@'); second != kNotFound) return {EmailFault::kSecondAt, at + 1 + second};
  // The local part, then the domain part.
  if (EmailFinding f = PartFault(local, 0, true); f.fault != EmailFault::kNone) return f;
  if (EmailFinding f = PartFault(domain, at + 1, false); f.fault != EmailFault::kNone) return f;
  // The domain needs a full stop; the last one starts the top label.
  const std::size_t lastDot = FindLast(domain, u'.');
  if (lastDot == kNotFound) return {EmailFault::kNoDomainDot};
  // The top label, after the last full stop, has 2 or 3 units.
  const std::size_t label = domain.size() - lastDot - 1;
  if (label != 2 && label != 3) return {EmailFault::kTopLabel, at + 1 + lastDot};
  // No two full stops side by side anywhere in the address.
  if (HasPair(address, u'.')) return {EmailFault::kDoubleDot, address.find(u"..")};
  return {};
}

Variant ChkEmail(const VARIANT& email) {
  // CStr of Null is 94; a value without a text form fails as well. The text
  // is read once; every test looks at that one view.
  TextForm form = CStrView(email);
  return Variant::Bool(FindEmailFault(form.View()).fault == EmailFault::kNone);
}

}  // namespace vexlo::checks
