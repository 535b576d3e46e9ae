// ChkID, ChkStr and ChkNum: one scan over the code units of the text form,
// stopping at the first unit that fails the method's test.
//
// The tests on units are range comparisons that vectorize; membership in
// the sets as texts, InStr(1, set, c) > 0, gives the same answer for every
// code unit (the tests try them all).

#include <string_view>

#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/checks/vector_prefixes.h"
#include "vexlo/values/convert.h"

namespace vexlo::checks {

namespace {

using detail::AllowedPrefix;
using detail::DigitPrefix;
using detail::FindIf;
using detail::FindIfNot;
using detail::IdentifierPrefix;
using detail::InRange;
using detail::Is;
using detail::kNotFound;
using detail::Mask;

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

IdFinding FindIdFault(std::u16string_view text) noexcept {
  if (text.empty()) return {};
  // The first iteration makes the set test on the first unit and then the
  // underscore test on both ends of the whole text, which decides at once.
  if (IdentifierUnit(text.front()) == 0) return {IdFault::kOutsideSet, 0};
  if (text.front() == u'_') return {IdFault::kUnderscoreAtStart, 0};
  if (text.back() == u'_') return {IdFault::kUnderscoreAtEnd, text.size() - 1};
  // The vector prefix passes whole blocks; the scalar scan decides the rest.
  std::u16string_view rest = text.substr(1);
  const std::size_t passed = 1 + IdentifierPrefix(rest);
  const std::size_t at = FindIfNot(text.substr(passed), IdentifierUnit);
  if (at == kNotFound) return {};
  return {IdFault::kOutsideSet, passed + at};
}

std::size_t FindForbidden(std::u16string_view text) noexcept {
  const std::size_t passed = AllowedPrefix(text);
  const std::size_t at = FindIf(text.substr(passed), ForbiddenUnit);
  return at == kNotFound ? kNoUnit : passed + at;
}

std::size_t FindNonDigit(std::u16string_view text) noexcept {
  const std::size_t passed = DigitPrefix(text);
  const std::size_t at = FindIfNot(text.substr(passed), DigitUnit);
  return at == kNotFound ? kNoUnit : passed + at;
}

Variant ChkID(const VARIANT& str) {
  // Len of Null is Null, and the scan cannot run to a Null bound: CStrView's 94.
  TextForm form = CStrView(str);
  return Variant::Bool(FindIdFault(form.View()).fault == IdFault::kNone);
}

Variant ChkStr(const VARIANT& str) {
  TextForm form = CStrView(str);
  return Variant::Bool(FindForbidden(form.View()) == kNoUnit);
}

Variant ChkNum(const VARIANT& str) {
  TextForm form = CStrView(str);
  return Variant::Bool(FindNonDigit(form.View()) == kNoUnit);
}

}  // namespace vexlo::checks
