#include "vexlo/values/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vexlo/values/convert.h"
#include "vexlo/values/error.h"
#include "vexlo/values/internal/limits.h"

namespace vexlo {

std::u16string_view Mid(std::u16string_view text, std::int64_t start, std::int64_t length) {
  if (start < 1 || length < 0) Raise(ErrorNumber::kInvalidArgument);
  auto from = static_cast<std::uint64_t>(start - 1);
  // Past this test the subtraction below cannot wrap. For "hello", start 3 and length 10, from is
  // 2 and the length is cut to 3, giving "llo".
  if (from >= text.size()) return {};
  return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                         static_cast<std::uint64_t>(length), text.size() - from)));
}

std::u16string_view Mid(std::u16string_view text, std::int64_t start) {
  if (start < 1) Raise(ErrorNumber::kInvalidArgument);
  auto from = static_cast<std::uint64_t>(start - 1);
  if (from >= text.size()) return {};
  return text.substr(static_cast<std::size_t>(from));
}

std::u16string_view Trim(std::u16string_view text) noexcept {
  std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  std::size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

std::int64_t InStr(std::int64_t start, std::u16string_view searched, std::u16string_view sought) {
  if (start < 1) Raise(ErrorNumber::kInvalidArgument);
  auto from = static_cast<std::uint64_t>(start - 1);
  // This comes before the empty-sought test, so an empty searched text gives 0 whatever is sought.
  if (from >= searched.size()) return 0;
  if (sought.empty()) return start;
  std::size_t at = searched.find(sought, static_cast<std::size_t>(from));
  return at == std::u16string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::int64_t LoopPasses(const VARIANT& bound) {
  const double b = WholeNeighboursOf(bound).floor;
  if (!(b >= 1)) return 0;
  if (b >= detail::kLoopBoundCap) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(b);
}

platform::Bstr AllocText(std::uint64_t units) {
  // Must precede the cast to UINT, which would silently drop high bits. The characters come back
  // uninitialised, and the caller has to fill them.
  if (units > kMaxTextUnits) Raise(ErrorNumber::kOutOfMemory);
  platform::Bstr b = platform::Bstr::Adopt(SysAllocStringLen(nullptr, static_cast<UINT>(units)));
  if (!b) Raise(ErrorNumber::kOutOfMemory);
  return b;
}

}  // namespace vexlo
