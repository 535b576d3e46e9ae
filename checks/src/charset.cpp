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
using checks_detail::kNotFound;
using checks_detail::SameUnits;
using checks_detail::UnitSet;

constexpr std::u16string_view kIdentifierSet = u"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
// Listed as the page code has it: "?" twice and four spaces.
constexpr std::u16string_view kForbiddenList = u"$!-<>?#^%@~`&*();:+='\"\uFFE1?    ";
constexpr std::u16string_view kDigitSet = u"0123456789";

// Unsigned 16-bit differences turn each range test into one comparison.
constexpr bool InRange(char16_t c, char16_t first, char16_t last) noexcept {
  return static_cast<char16_t>(c - first) <= static_cast<char16_t>(last - first);
}

constexpr bool IsDigitUnit(char16_t c) noexcept { return InRange(c, u'0', u'9'); }

constexpr bool IsIdentifierUnit(char16_t c) noexcept {
  // c | 0x20 folds A-Z onto a-z and moves nothing else into that range.
  return IsDigitUnit(c) | InRange(static_cast<char16_t>(c | 0x20), u'a', u'z') | (c == u'_');
}

constexpr bool IsForbiddenUnit(char16_t c) noexcept {
  return InRange(c, u' ', u'+') | (c == u'-') | InRange(c, u':', u'@') | (c == u'^') | (c == u'`') | (c == u'~') |
         (c == u'\uFFE1');
}

static_assert(SameUnits(IsIdentifierUnit, UnitSet(kIdentifierSet)));
static_assert(SameUnits(IsForbiddenUnit, UnitSet(kForbiddenList)));
static_assert(SameUnits(IsDigitUnit, UnitSet(kDigitSet)));

}  // namespace

Variant ChkID(const VARIANT& str) {
  // Len of Null is Null, and the scan cannot run to a Null bound: CStrView's 94.
  TextForm form = CStrView(str);
  std::u16string_view text = form.View();
  if (text.empty()) return Variant::Bool(true);
  // The first iteration makes the set test on the first unit and then the
  // underscore test on both ends of the whole text, which decides at once.
  if (!IsIdentifierUnit(text.front())) return Variant::Bool(false);
  if (text.front() == u'_' || text.back() == u'_') return Variant::Bool(false);
  bool all = FindIf(text.substr(1), [](char16_t c) { return !IsIdentifierUnit(c); }) == kNotFound;
  return Variant::Bool(all);
}

Variant ChkStr(const VARIANT& str) {
  TextForm form = CStrView(str);
  bool none = FindIf(form.View(), IsForbiddenUnit) == kNotFound;
  return Variant::Bool(none);
}

Variant ChkNum(const VARIANT& str) {
  TextForm form = CStrView(str);
  bool all = FindIf(form.View(), [](char16_t c) { return !IsDigitUnit(c); }) == kNotFound;
  return Variant::Bool(all);
}

}  // namespace vexlo
