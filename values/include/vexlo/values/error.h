// The one exception type of the project: an Automation error number, or a
// failing status handed on from the host.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo {

// An Automation error number, as a script reads it from Err.Number. The
// enumerators are the numbers this project raises; a host's status that
// carries no number of its own passes through as the whole status.
enum class ErrorNumber : int {
  // No error: what error-trapping mode holds before a step fails. Never raised.
  kNone = 0,
  // An argument outside what the method accepts (a negative length, a count
  // of 0, a start before the first character).
  kInvalidArgument = 5,
  // A number that does not fit the type it is converted to.
  kOverflow = 6,
  // An allocation failed, or a result would exceed the text limit.
  kOutOfMemory = 7,
  // An array index outside the array's bounds.
  kSubscript = 9,
  // A value of a kind the method cannot convert (an array, an error value,
  // text that is not a number).
  kTypeMismatch = 13,
  // Null where a method needs text or a number.
  kInvalidNull = 94,
  // A method needed an object (a page reference, an object's default value)
  // and got an empty one.
  kObjectRequired = 424,
};

// The status that carries an Automation error number (FACILITY_CONTROL).
constexpr HRESULT HresultOf(ErrorNumber number) {
  return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number));
}

// The fixed English description of an error number; empty for numbers we
// never raise.
std::u16string_view DescriptionOf(ErrorNumber number) noexcept;

// A status or dispatch identifier as messages show it: "0x" and eight
// upper-case hex digits ("0x80020009", "0x60030000"). No errors beyond an
// allocation failure.
std::string HexCode(LONG code);

class Error : public std::exception {
 public:
  // A value error: status 0x800A0000 + number, the fixed description.
  static Error OfNumber(ErrorNumber number) noexcept { return Error(number); }
  // A failing host call: its own status and the description it gave (may be
  // empty). A FACILITY_CONTROL status reads as its error number.
  static Error OfStatus(HRESULT hr, std::u16string description) noexcept;

  // The error number a script sees: the number itself for value errors and
  // for host statuses of FACILITY_CONTROL, otherwise the status.
  ErrorNumber Number() const noexcept { return number_; }
  HRESULT Hresult() const noexcept { return hr_; }
  // The host's description, or the fixed one for value errors.
  std::u16string_view Description() const noexcept;
  bool FromHost() const noexcept { return fromHost_; }
  const char* what() const noexcept override { return "vexlo::Error"; }

 private:
  explicit Error(ErrorNumber number) noexcept : number_(number), hr_(HresultOf(number)) {}
  Error(HRESULT hr, std::u16string description) noexcept;

  ErrorNumber number_;
  HRESULT hr_;
  bool fromHost_ = false;
  std::u16string description_;
};

// Raises a value error.
[[noreturn]] void Raise(ErrorNumber number);
// Raises a failing status from a call into another object (the host's) that
// gave no description; the status stays the object's, E_OUTOFMEMORY
// included (ErrorNumber::kOutOfMemory is for the module's own allocations).
[[noreturn]] void RaiseHresult(HRESULT hr);

}  // namespace vexlo
