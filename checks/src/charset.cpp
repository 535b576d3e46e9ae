// ChkID, ChkStr and ChkNum: one scan over the code units of the text form,
// stopping at the first unit that fails the method's test.
//
// Each set is kept as the text that defines it; the tests on units are range
// comparisons that vectorize, proven equal to membership in those texts for
// every code unit at compile time.

#include <string_view>

#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/values/convert.h"

namespace vexlo {

namespace {

using checks_detail::FindIf;
using checks_detail::FindIfNot;
using checks_detail::InRange;
using checks_detail::Is;
using checks_detail::kNotFound;
using checks_detail::Mask;
using checks_detail::SameUnits;
using checks_detail::UnitSet;

constexpr std::u16string_view kIdentifierSet = u"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
// Listed as the page code has it: "?" twice and four spaces.
constexpr std::u16string_view kForbiddenList = u"$!-<>?#^%@~`&*();:+='\"\uFFE1?    ";
constexpr std::u16string_view kDigitSet = u"0123456789";

constexpr Mask DigitUnit(char16_t c) noexcept { return InRange(c, u'0', u'9'); }

constexpr Mask IdentifierUnit(char16_t c) noexcept {
  // c | 0x20 folds A-Z onto a-z and moves nothing else into that range.
  return DigitUnit(c) | InRange(static_cast<char16_t>(c | 0x20), u'a', u'z') | Is(c, u'_');
}

constexpr Mask ForbiddenUnit(char16_t c) noexcept {
  return InRange(c, u' ', u'+') | Is(c, u'-') | InRange(c, u':', u'@') | Is(c, u'^') | Is(c, u'`') | Is(c, u'~') |
         Is(c, u'\uFFE1');
}

static_assert(SameUnits(IdentifierUnit, UnitSet(kIdentifierSet)));
static_assert(SameUnits(ForbiddenUnit, UnitSet(kForbiddenList)));
static_assert(SameUnits(DigitUnit, UnitSet(kDigitSet)));

}  // namespace

Variant ChkID(const VARIANT& str) {
  // Len of Null is Null, and the scan cannot run to a Null bound: CStrView's 94.
  TextForm form = CStrView(str);
  std::u16string_view text = form.View();
  if (text.empty()) return Variant::Bool(true);
  // The first iteration makes the set test on the first unit and then the
  // underscore test on both ends of the whole text, which decides at once.
  if (IdentifierUnit(text.front()) == 0) return Variant::Bool(false);
  if (text.front() == u'_' || text.back() == u'_') return Variant::Bool(false);
  bool all = FindIfNot(text.substr(1), IdentifierUnit) == kNotFound;
  return Variant::Bool(all);
}

Variant ChkStr(const VARIANT& str) {
  TextForm form = CStrView(str);
  bool none = FindIf(form.View(), ForbiddenUnit) == kNotFound;
  return Variant::Bool(none);
}

Variant ChkNum(const VARIANT& str) {
  TextForm form = CStrView(str);
  bool all = FindIfNot(form.View(), DigitUnit) == kNotFound;
  return Variant::Bool(all);
}

}  // namespace vexlo
