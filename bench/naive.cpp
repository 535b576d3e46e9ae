/*
 * Judges, measures and encodes text by chaining Variant operations from the runtime. ChkID, ChkStr
 * and ChkNum each hand Scan a test for a failing character, and Scan walks the text through
 * CountedLoop; ChkEmail runs CountedLoop over each part of the address. chkcn and ChkLen count in
 * 16 bits through Increment instead. Only chkcn traps errors, and only ChkLen and formatbody write
 * to the caller's variable.
 */
#include "naive.h"

#include <cstdint>
#include <string_view>

#include "vexlo/pageobjects/page.h"
#include "vexlo/runtime/runtime.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/trap.h"

namespace vexlo::naive {

namespace {

using runtime::Add;
using runtime::Asc;
using runtime::Cond;
using runtime::Element;
using runtime::Equal;
using runtime::ForEach;
using runtime::Greater;
using runtime::GreaterEqual;
using runtime::InStr;
using runtime::InStrRev;
using runtime::IsNumeric;
using runtime::LCase;
using runtime::Left;
using runtime::Len;
using runtime::LessEqual;
using runtime::Mid;
using runtime::Or;
using runtime::Replace;
using runtime::Right;
using runtime::Split;
using runtime::Trim;
using runtime::UBound;

Variant Text(std::u16string_view t) { return Variant::Text(t); }

// Left(x, 1) and Right(x, 1) as new texts.
Variant Left1(const VARIANT& x) { return Text(Left(CStrView(x).View(), 1)); }
Variant Right1(const VARIANT& x) { return Text(Right(CStrView(x).View(), 1)); }

// Asc of a Variant.
std::int16_t AscOf(const VARIANT& x) { return Asc(CStrView(x).View()); }

// The counted loop with a Variant counter: the bound is read once, the body
// gets the counter; body returns false to leave the loop (Exit For).
template <class Body>
void CountedLoop(const VARIANT& bound, Body body) {
  const Variant limit = Variant::R8(CDbl(bound));
  const Variant one = Variant::I2(1);
  for (Variant i = Variant::I2(1); Cond(LessEqual(i, limit)); i = Add(i, one)) {
    if (!body(i)) return;
  }
}

// The shared scan of ChkID, ChkStr and ChkNum.
template <class Fails>
Variant Scan(const VARIANT& str, Fails fails) {
  // Starts True, so a text of length 0 passes: the loop body never runs.
  Variant result = Variant::Bool(true);
  Variant n = Len(str);
  CountedLoop(n, [&](const Variant& i) {
    Variant c = Mid(str, CLng(i), 1);
    if (fails(c)) {
      result = Variant::Bool(false);
      return false;
    }
    return true;
  });
  return result;
}

// The 16-bit loop of chkcn and ChkLen: an overflow once the counter passes 32767.
std::int16_t Increment(std::int16_t counter) {
  // Tested before adding, since 32768 would not fit the type. A loop whose bound is 32767 ends
  // here too, after its last character, because no counter value could exceed that bound.
  if (counter == 32767) Raise(ErrorNumber::kOverflow);
  return static_cast<std::int16_t>(counter + 1);
}

}  // namespace

Variant ChkID(const VARIANT& str) {
  const Variant set = Text(u"1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_");
  const Variant underscore = Text(u"_");
  const Variant zero = Variant::I4(0);
  return Scan(str, [&](const Variant& c) {
    if (Cond(Equal(InStr(set, c), zero))) return true;
    // Looks at the ends of the whole text, not at c, so "ab_" already fails in the first round.
    return Cond(Or(Equal(Left1(str), underscore), Equal(Right1(str), underscore)));
  });
}

Variant ChkStr(const VARIANT& str) {
  const Variant list = Text(u"$!-<>?#^%@~`&*();:+='\"\uFFE1?    ");
  const Variant zero = Variant::I4(0);
  return Scan(str, [&](const Variant& c) { return Cond(Greater(InStr(list, c), zero)); });
}

Variant ChkNum(const VARIANT& str) {
  const Variant set = Text(u"0123456789");
  const Variant zero = Variant::I4(0);
  return Scan(str, [&](const Variant& c) { return Cond(Equal(InStr(set, c), zero)); });
}

Variant chkcn(VARIANT& para) {
  Variant result;
  ErrorTrap trap;
  if (IsNull(para)) return Variant::Bool(false);
  bool blank = false;
  if (!trap.Step([&] { blank = Cond(Equal(Trim(para), Text(u""))); }) || blank) return Variant::Bool(false);
  std::int16_t counter = 0;
  std::int16_t bound = 0;
  Variant code;
  bool headed = trap.Step([&] {
    bound = CInt(Len(para));
    counter = 1;
  });
  // When the heading step fails, the body still runs once with counter 0 before the bound is
  // tested.
  while (!headed || counter <= bound) {
    headed = true;
    // If this step fails, code keeps its earlier value: that of the previous character, or the
    // initial one in the first round.
    trap.Step([&] { code = Variant::I2(AscOf(Mid(para, counter, 1))); });
    // A double-byte code with its high bit set is negative in 16 bits: 0xB1B1 reads as -20047.
    if (Cond(GreaterEqual(code, Variant::I2(0)))) return Variant::Bool(false);
    if (!trap.Step([&] { counter = Increment(counter); })) break;
  }
  result = Variant::Bool(true);
  return result;
}

Variant ChkLen(VARIANT& txt) {
  Variant result;
  // Trimmed first, so the length and every Mid below refer to the trimmed text.
  Assign(txt, Trim(txt));
  const std::int16_t bound = CInt(Len(txt));
  std::int16_t count = 0;
  for (std::int16_t counter = 1; counter <= bound; counter = Increment(counter)) {
    const std::int16_t c = AscOf(Mid(txt, counter, 1));
    const int add = (c > 255 || c < 0) ? 2 : 1;
    // The sum is an int, so 32766 + 2 is caught here before the narrowing cast.
    if (count + add > 32767) Raise(ErrorNumber::kOverflow);
    count = static_cast<std::int16_t>(count + add);
  }
  result = Variant::I2(count);
  return result;
}

Variant ChkEmail(VARIANT& email) {
  Variant result = Variant::Bool(true);
  const Variant set = Text(u"abcdefghijklmnopqrstuvwxyz_-.");
  const Variant dot = Text(u".");
  const Variant zero = Variant::I4(0);
  const Variant text = CStr(email);
  const Variant parts = Split(CStrView(text).View(), u"@");
  // An upper bound of 1 means two parts, hence exactly one "@"; "a@b@c" gives 2.
  if (UBound(parts) != 1) return Variant::Bool(false);
  bool failed = false;
  ForEach(parts, [&](const Variant& part) {
    // The callback cannot end ForEach, so the flag makes it skip the remaining parts.
    if (failed) return;
    if (Cond(Equal(Len(part), zero))) {
      failed = true;
      return;
    }
    CountedLoop(Len(part), [&](const Variant& i) {
      Variant c = LCase(Mid(part, CLng(i), 1));
      if (!IsNumeric(c) && Cond(Equal(InStr(set, c), zero))) {
        failed = true;
        return false;
      }
      return true;
    });
    if (!failed && Cond(Or(Equal(Left1(part), dot), Equal(Right1(part), dot)))) failed = true;
  });
  if (failed) return Variant::Bool(false);
  const Variant domain = Element(parts, 1);
  if (Cond(Equal(InStr(domain, dot), zero))) return Variant::Bool(false);
  // For "example.cn" this is 10 - 8 = 2. The dot test above must come first: a dotless "abc" would
  // give 3 - 0 and pass.
  const std::int64_t n = CLng(Len(domain)) - InStrRev(CStrView(domain).View(), u".");
  if (n != 2 && n != 3) return Variant::Bool(false);
  if (Cond(Greater(InStr(email, Text(u"..")), zero))) return Variant::Bool(false);
  return result;
}

Variant formatbody(IDispatch* pageServer, VARIANT& str) {
  Variant text = CStr(str);
  // Encoding comes before the line breaks are replaced, otherwise the "<br />" tags would be
  // encoded as well. The caller's variable gets the encoded text with its line breaks; only the
  // returned text has the tags.
  platform::Bstr encoded = pageobjects::HTMLEncode(pageServer, CStrView(text).View());
  Assign(str, Variant::Text(std::move(encoded)));
  Variant again = CStr(str);
  return Replace(CStrView(again).View(), u"\r\n", u"<br />");
}

}  // namespace vexlo::naive
