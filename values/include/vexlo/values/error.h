// The one exception type of the project: an Automation error number, or a
// failing status handed on from the host.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo {

namespace err {
inline constexpr int kInvalidArgument = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscript = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kInvalidNull = 94;
// A method needed a page reference that is empty (not bound to a page).
inline constexpr int kObjectRequired = 424;
}  // namespace err

// The status that carries an Automation error number (FACILITY_CONTROL).
constexpr HRESULT HresultOf(int number) { return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number)); }

// The fixed English description of an error number; empty for numbers we
// never raise.
std::u16string_view DescriptionOf(int number) noexcept;

class Error : public std::exception {
 public:
  // A value error: status 0x800A0000 + number, the fixed description.
  explicit Error(int number) noexcept : number_(number), hr_(HresultOf(number)) {}
  // A failing host call: its own status and the description it gave (may be empty).
  Error(HRESULT hr, std::u16string description) noexcept;

  // The error number a script sees: the number itself for value errors and
  // for host statuses of FACILITY_CONTROL, otherwise the status.
  int Number() const noexcept { return number_; }
  HRESULT Hresult() const noexcept { return hr_; }
  // The host's description, or the fixed one for value errors.
  std::u16string_view Description() const noexcept;
  bool FromHost() const noexcept { return fromHost_; }
  const char* what() const noexcept override { return "vexlo::Error"; }

 private:
  int number_;
  HRESULT hr_;
  bool fromHost_ = false;
  std::u16string description_;
};

// Raises a value error.
[[noreturn]] void Raise(int number);
// Raises a failing status from a call into another object (the host's) that
// gave no description; the status stays the object's, E_OUTOFMEMORY
// included (error 7 is raised for the module's own allocations only).
[[noreturn]] void RaiseHresult(HRESULT hr);

}  // namespace vexlo
