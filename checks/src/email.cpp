// ChkEmail: the shape of an address, tested step by step; the first test
// that fails gives False. The two parts are views of the text form, so no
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

// Steps 4a to 4c on one part.
bool PartPasses(std::u16string_view part) noexcept {
  if (part.empty()) return false;                               // 4a
  if (FindIfNot(part, AddressUnit) != kNotFound) return false;  // 4b
  return part.front() != u'.' && part.back() != u'.';           // 4c
}

bool Accepted(std::u16string_view address) noexcept {
  // 3. Exactly two parts: one "@" and no second one.
  const std::size_t at = Find(address, u'@');
  if (at == kNotFound) return false;
  const std::u16string_view local = address.substr(0, at);
  const std::u16string_view domain = address.substr(at + 1);
  if (Find(domain, u'@') != kNotFound) return false;
  // 4. The local part, then the domain part.
  if (!PartPasses(local) || !PartPasses(domain)) return false;
  // 5. No full stop in the domain fails; the last one serves step 6.
  const std::size_t lastDot = FindLast(domain, u'.');
  if (lastDot == kNotFound) return false;
  // 6. The units after the last full stop.
  const std::size_t label = domain.size() - lastDot - 1;
  if (label != 2 && label != 3) return false;
  // 7. The whole address, both parts and the "@".
  return !HasPair(address, u'.');
}

}  // namespace

Variant ChkEmail(const VARIANT& email) {
  // 2. CStr of Null is 94; a value without a text form fails as well. The
  //    text read here is the one step 7 reads again.
  TextForm form = CStrView(email);
  return Variant::Bool(Accepted(form.View()));
}

}  // namespace vexlo
