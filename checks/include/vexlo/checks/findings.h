// What decided a check. The methods of checks.h answer from these same
// functions, so a caller that wants to say why a check answered as it did
// (the vexlo command) cannot tell a story that differs from the verdict.
// Positions count code units from 0; kNoUnit stands for none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/values/error.h"
#include "vexlo/values/variant.h"

namespace vexlo::checks {

inline constexpr std::size_t kNoUnit = std::u16string_view::npos;

// ChkID on a text form: True exactly when fault is kNone.
enum class IdFault {
  kNone,
  kOutsideSet,         // the unit at `at` is no ASCII letter, digit or "_"
  kUnderscoreAtStart,  // the first unit is "_"
  kUnderscoreAtEnd,    // the last unit is "_"
};
struct IdFinding {
  IdFault fault = IdFault::kNone;
  std::size_t at = kNoUnit;
};
// Errors: none.
IdFinding FindIdFault(std::u16string_view text) noexcept;

// ChkStr: the first forbidden unit, kNoUnit when there is none (True).
// Errors: none.
std::size_t FindForbidden(std::u16string_view text) noexcept;
// ChkNum: the first unit that is not "0" to "9", kNoUnit when there is none
// (True). Errors: none.
std::size_t FindNonDigit(std::u16string_view text) noexcept;

// chkcn: True exactly when fault is kNone.
enum class CnFault {
  kNone,
  kNull,         // the argument is Null
  kNoText,       // the value has no text form (an array, a failing object); error says which
  kBlank,        // the empty text or spaces only
  kNullText,     // an object whose default value is Null
  kTooLong,      // more than 32,767 code units
  kNoCodeTable,  // the code page's table could not be built; error says why
  kSingleByte,   // the unit at `at` has a code of 0 to 255 in the code page
};
struct CnFinding {
  CnFault fault = CnFault::kNone;
  std::size_t at = kNoUnit;
  ErrorNumber error = ErrorNumber::kNone;
};
// Never fails: every failure is a finding.
CnFinding FindCnFault(const VARIANT& para);

// ChkLen: what a unit counts, 1 or 2 (2 when its code in the host's ANSI
// code page is negative or above 255). Errors: 7 when the code page's table
// cannot be built.
int UnitWeight(char16_t unit);

// ChkEmail on a text form: True exactly when fault is kNone. `at` is the
// unit concerned, where there is one.
enum class EmailFault {
  kNone,
  kNoAt,             // no "@"
  kSecondAt,         // a second "@" at `at`
  kEmptyLocal,       // nothing before the "@"
  kLocalCharacter,   // the unit at `at`, before the "@", is not in the address set
  kLocalDot,         // the part before the "@" begins or ends with "." (at `at`)
  kEmptyDomain,      // nothing after the "@"
  kDomainCharacter,  // the unit at `at`, after the "@", is not in the address set
  kDomainDot,        // the part after the "@" begins or ends with "." (at `at`)
  kNoDomainDot,      // the part after the "@" has no "."
  kTopLabel,         // the last label (after the last ".", which is at `at`) is not 2 or 3 long
  kDoubleDot,        // ".." at `at`
};
struct EmailFinding {
  EmailFault fault = EmailFault::kNone;
  std::size_t at = kNoUnit;
};
// Errors: none.
EmailFinding FindEmailFault(std::u16string_view address) noexcept;

// chkbool / chkmoney: whether the value converts (CBool, CCur in
// error-trapping mode), the value made (VT_BOOL, VT_CY) or the error that
// kept it from being made. True exactly when converted.
struct ConversionFinding {
  bool converted = false;
  ErrorNumber error = ErrorNumber::kNone;
  Variant value;
};
// Never fail but for memory.
ConversionFinding BoolConversion(const VARIANT& str);
ConversionFinding CurrencyConversion(const VARIANT& str);

}  // namespace vexlo::checks
