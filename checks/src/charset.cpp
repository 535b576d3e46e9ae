// ChkID, ChkStr and ChkNum: one scan over the code units of the text form,
// stopping at the first unit that fails the method's test.
//
// The tests on units are range comparisons that vectorize; membership in
// the sets as texts, InStr(1, set, c) > 0, gives the same answer for every
// code unit (the tests try them all).

#include <string_view>

#include "blocks.h"
#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/values/convert.h"

namespace vexlo {

namespace {

using checks_detail::AllowedPrefix;
using checks_detail::DigitPrefix;
using checks_detail::FindIf;
using checks_detail::FindIfNot;
using checks_detail::IdentifierPrefix;
using checks_detail::InRange;
using checks_detail::Is;
using checks_detail::kNotFound;
using checks_detail::Mask;

// The identifier set: 0-9, a-z, A-Z and "_".
constexpr Mask DigitUnit(char16_t c) noexcept { return InRange(c, u'0', u'9'); }

constexpr Mask IdentifierUnit(char16_t c) noexcept {
  // c | 0x20 folds A-Z onto a-z and moves nothing else into that range.
  return DigitUnit(c) | InRange(static_cast<char16_t>(c | 0x20), u'a', u'z') | Is(c, u'_');
}

// The forbidden list "$!-<>?#^%@~`&*();:+='" plus the quotation mark, U+FFE1
// (fullwidth pound sign), a second "?" and four spaces: 24 distinct units.
// The ranges: space to "+" is space ! " # $ % & ' ( ) * +, and ":" to "@" is
// : ; < = > ? @.
constexpr Mask ForbiddenUnit(char16_t c) noexcept {
  return InRange(c, u' ', u'+') | Is(c, u'-') | InRange(c, u':', u'@') | Is(c, u'^') | Is(c, u'`') | Is(c, u'~') |
         Is(c, u'\uFFE1');
}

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
  // The vector prefix passes whole blocks; the scalar scan decides the rest.
  std::u16string_view rest = text.substr(1);
  rest.remove_prefix(IdentifierPrefix(rest));
  bool all = FindIfNot(rest, IdentifierUnit) == kNotFound;
  return Variant::Bool(all);
}

Variant ChkStr(const VARIANT& str) {
  TextForm form = CStrView(str);
  std::u16string_view text = form.View();
  text.remove_prefix(AllowedPrefix(text));
  bool none = FindIf(text, ForbiddenUnit) == kNotFound;
  return Variant::Bool(none);
}

Variant ChkNum(const VARIANT& str) {
  TextForm form = CStrView(str);
  std::u16string_view text = form.View();
  text.remove_prefix(DigitPrefix(text));
  bool all = FindIfNot(text, DigitUnit) == kNotFound;
  return Variant::Bool(all);
}

}  // namespace vexlo
