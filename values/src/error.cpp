/*
 * Turns error numbers and HRESULTs into one exception type and finds the words that go with it.
 * Both raise functions throw an Error built by one of its factories; a status goes through
 * NumberOf, which recovers the number it may carry. How the error was made decides whether its
 * description comes from the stored text or from the fixed table.
 */
#include "vexlo/values/error.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace vexlo {

std::u16string_view DescriptionOf(ErrorNumber number) noexcept {
  switch (number) {
    case ErrorNumber::kInvalidArgument:
      return u"Invalid procedure call or argument";
    case ErrorNumber::kOverflow:
      return u"Overflow";
    case ErrorNumber::kOutOfMemory:
      return u"Out of memory";
    case ErrorNumber::kSubscript:
      return u"Subscript out of range";
    case ErrorNumber::kTypeMismatch:
      return u"Type mismatch";
    case ErrorNumber::kInvalidNull:
      return u"Invalid use of Null";
    case ErrorNumber::kObjectRequired:
      return u"Object required";
    default:
      return {};
  }
}

std::string HexCode(LONG code) {
  char text[16];
  // -2147467259 prints as 0x80004005: ten characters and the terminator, which the buffer holds.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return text;
}

namespace {
// Statuses of FACILITY_CONTROL carry an error number in their low word; one
// whose low word is 0 keeps the status, so a failure never reads as number 0.
ErrorNumber NumberOf(HRESULT hr) noexcept {
  // 0x800A01A8 yields 424, while 0x80004005 keeps its whole value and reads as a negative number.
  auto u = static_cast<std::uint32_t>(hr);
  bool control = (u & 0xFFFF0000u) == 0x800A0000u && (u & 0xFFFFu) != 0;
  return ErrorNumber{control ? static_cast<int>(u & 0xFFFFu) : static_cast<int>(hr)};
}
}  // namespace

Error::Error(HRESULT hr, std::u16string description) noexcept
    : number_(NumberOf(hr)), hr_(hr), fromHost_(true), description_(std::move(description)) {}

Error Error::OfStatus(HRESULT hr, std::u16string description) noexcept { return Error(hr, std::move(description)); }

std::u16string_view Error::Description() const noexcept {
  // Stored text wins even when empty; the view points into this object and must not outlive it.
  if (fromHost_) return description_;
  return DescriptionOf(number_);
}

void Raise(ErrorNumber number) { throw Error::OfNumber(number); }

void RaiseHresult(HRESULT hr) { throw Error::OfStatus(hr, std::u16string{}); }

}  // namespace vexlo
