// chkcn and ChkLen: text seen through the codes of its units in the host's
// ANSI code page, walked with a 16-bit counter.
//
// The code of a unit is its entry in the code page table, fetched once per
// call. Both loops run in blocks that the compiler can keep free of branches.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scan.h"
#include "vexlo/checks/checks.h"
#include "vexlo/checks/findings.h"
#include "vexlo/checks/vector_prefixes.h"
#include "vexlo/platform/codepage.h"
#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/text.h"
#include "vexlo/values/trap.h"

namespace vexlo::checks {

namespace {

using detail::AsciiOrRangePrefix;
using detail::kBlock;
using detail::kVectorBlock;
using detail::RangePrefix;

// The 16-bit loop counter runs to 32767 at most: a longer text fails CInt in
// the heading, and a pass at 32767 fails the increment after it.
constexpr std::size_t kMaxCounter = 32767;

// The first unit whose code is not negative, kNoUnit when every code is.
// The sign bit of the AND of the codes is set exactly when it is set in
// every code.
std::size_t FirstNotNegative(const std::int16_t* codes, std::u16string_view text) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    std::int16_t all = -1;
    for (std::size_t k = 0; k < kBlock; ++k) all &= codes[p[i + k]];
    if (all >= 0) break;
  }
  for (; i < n; ++i) {
    if (codes[p[i]] >= 0) return i;
  }
  return kNoUnit;
}

// Units whose code lies from 0 to 255 count 1, all others (negative codes
// included) count 2: the count is the length plus the number of heavy units.
constexpr bool Heavy(std::int16_t code) noexcept { return static_cast<std::uint16_t>(code) > 255; }

// Whether the code page writes every ASCII unit as one byte, as all ANSI
// code pages do; asked only once a block of ASCII text is met.
bool AsciiIsLight(const std::int16_t* codes) noexcept {
  bool heavy = false;
  for (char16_t c = 0; c < 0x80; ++c) heavy |= Heavy(codes[c]);
  return !heavy;
}

// The sum of the weights of the units (at most twice the length).
std::int32_t Weigh(const std::int16_t* codes, std::u16string_view text) noexcept {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::int32_t heavy = 0;
  std::optional<bool> asciiLight;
  for (; n - i >= kBlock; i += kBlock) {
    std::uint16_t bits = 0;
    for (std::size_t k = 0; k < kBlock; ++k) bits |= p[i + k];
    if (bits < 0x80) {
      if (!asciiLight) asciiLight = AsciiIsLight(codes);
      if (*asciiLight) continue;
    }
    std::uint16_t block = 0;
    for (std::size_t k = 0; k < kBlock; ++k) block += Heavy(codes[p[i + k]]);
    heavy += block;
  }
  for (; i < n; ++i) heavy += Heavy(codes[p[i]]);
  return static_cast<std::int32_t>(n) + heavy;
}

// The fast paths beside the two scans above. The longest run of units that
// all have negative codes (under code page 936 the ideographs U+4E00 to
// U+9FA5) is tested as a range, whole blocks at a time, without looking
// codes up; a block with any other unit goes through the scan above.
struct NegativeRun {
  const std::int16_t* codes = nullptr;  // the table it was found in
  char16_t first = 0;
  char16_t last = 0;
  bool found = false;  // some unit has a negative code
  bool asciiLight = false;
};

// Found once per table and thread (a pass over the table), so that threads
// share nothing.
const NegativeRun& RunOf(const std::int16_t* codes) noexcept {
  thread_local NegativeRun run;
  if (run.codes == codes) return run;
  NegativeRun longest;
  longest.codes = codes;
  longest.asciiLight = AsciiIsLight(codes);
  std::uint32_t best = 0;
  for (std::uint32_t u = 0; u <= 0xFFFF;) {
    std::uint32_t end = u;
    while (end <= 0xFFFF && codes[end] < 0) ++end;
    if (end - u > best) {
      best = end - u;
      longest.first = static_cast<char16_t>(u);
      longest.last = static_cast<char16_t>(end - 1);
      longest.found = true;
    }
    u = end + 1;
  }
  run = longest;
  return run;
}

std::size_t FirstNotNegativeFast(const std::int16_t* codes, std::u16string_view text) noexcept {
  const NegativeRun& run = RunOf(codes);
  if (!run.found) return FirstNotNegative(codes, text);
  std::size_t i = 0;
  while (true) {
    i += RangePrefix(text.substr(i), run.first, run.last);
    if (i == text.size()) return kNoUnit;
    const std::size_t end = std::min(text.size(), i + kVectorBlock);
    if (std::size_t at = FirstNotNegative(codes, text.substr(i, end - i)); at != kNoUnit) return i + at;
    i = end;
  }
}

// The sum of Weigh, or a sum above kMaxCount once the sum has passed it:
// taken in pieces so that a count that overflows stops early.
constexpr std::int32_t kMaxCount = 32767;
constexpr std::size_t kPiece = 1024;

std::int32_t WeighFast(const std::int16_t* codes, std::u16string_view text) noexcept {
  const NegativeRun& run = RunOf(codes);
  // The vector prefix counts ASCII units 1 and the run's units 2.
  if (!run.found || !run.asciiLight || run.first < 0x80) return Weigh(codes, text);
  const std::size_t n = text.size();
  std::int32_t sum = 0;
  std::size_t i = 0;
  while (i < n && sum <= kMaxCount) {
    const std::size_t piece = std::min(n - i, kPiece);
    std::size_t inRun = 0;
    const std::size_t passed = AsciiOrRangePrefix(text.substr(i, piece), run.first, run.last, inRun);
    sum += static_cast<std::int32_t>(passed + inRun);
    i += passed;
    if (passed < piece) {
      const std::size_t end = std::min(n, i + kVectorBlock);
      sum += Weigh(codes, text.substr(i, end - i));
      i = end;
    }
  }
  return sum;
}

}  // namespace

CnFinding FindCnFault(const VARIANT& para) {
  // Every failure below is trapped and makes the answer False.
  ErrorTrap trap;
  if (IsNull(para)) return {CnFault::kNull};
  // The text form is read once and serves every later test: para does not
  // change meanwhile. A value without a text form is False.
  std::optional<TextForm> form;
  if (!trap.Step([&] { form.emplace(TextOf(para)); })) return {CnFault::kNoText, kNoUnit, trap.Number()};
  // An empty text or one of spaces only is False. An object whose default
  // value is Null is not the empty text: it is False below, as a text too
  // long to count is.
  const bool nullText = form->IsNull();
  const std::u16string_view text = form->View();
  if (!nullText && Trim(text).empty()) return {CnFault::kBlank};
  // The length of the untrimmed text must fit a 16-bit count: a Null text
  // and one beyond 32767 units are False.
  if (nullText) return {CnFault::kNullText};
  if (text.size() > kMaxCounter) return {CnFault::kTooLong};
  // True when every unit has a negative code in the system code page (a
  // double-byte character); the first unit with a code of 0 or more is False.
  // A code table that cannot be built is False as well.
  const std::int16_t* codes = nullptr;
  if (!trap.Step([&] { codes = platform::AnsiCodeTable(); })) return {CnFault::kNoCodeTable, kNoUnit, trap.Number()};
  if (std::size_t at = FirstNotNegativeFast(codes, text); at != kNoUnit) return {CnFault::kSingleByte, at};
  return {};
}

Variant chkcn(const VARIANT& para) { return Variant::Bool(FindCnFault(para).fault == CnFault::kNone); }

int UnitWeight(char16_t unit) { return Heavy(platform::AnsiCodeTable()[unit]) ? 2 : 1; }

Variant ChkLen(VARIANT& txt) {
  // Assign Trim(txt) to the caller's variable. A text that is already
  // trimmed stays where it is: assigning it again changes nothing a caller
  // can see. An array or an object that cannot be read fails here and leaves
  // the variable as it was.
  if (txt.vt == VT_BSTR) {
    std::u16string_view held = platform::View(txt.bstrVal);
    std::u16string_view trimmed = Trim(held);
    if (trimmed.size() != held.size()) Assign(txt, Variant::Text(trimmed));
  } else {
    TextForm form = TextOf(txt);
    Assign(txt, form.IsNull() ? Variant::Null() : Variant::Text(Trim(form.View())));
  }
  // The length is counted in 16 bits: Null is 94, a length of 32767 or more
  // an overflow (32767 itself overflows once its last unit is counted).
  if (txt.vt == VT_NULL) Raise(ErrorNumber::kInvalidNull);
  std::u16string_view text = platform::View(txt.bstrVal);
  if (text.size() >= kMaxCounter) Raise(ErrorNumber::kOverflow);
  // The 16-bit count overflows once it would pass 32767. The count only
  // grows, so that happens exactly when the whole sum (at most 65532) passes
  // 32767.
  std::int32_t count = WeighFast(platform::AnsiCodeTable(), text);
  if (count > 32767) Raise(ErrorNumber::kOverflow);
  return Variant::I2(static_cast<std::int16_t>(count));
}

}  // namespace vexlo::checks
