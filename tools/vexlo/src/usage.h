// Messages for command lines that name a method wrongly or pass it the
// wrong number of arguments: each says what to type instead.
#pragma once

#include <string>
#include <string_view>

#include "vexlo/cli/run.h"
#include "vexlo/values/result.h"

namespace vexlo::cli {

// The outcome of a wrong command line: status 2 and "vexlo: message" on its
// own line of err. Throws std::bad_alloc.
Outcome UsageFault(std::string message);

// text in UTF-8 between single quotes, as messages name what was typed.
// Throws std::bad_alloc.
std::string Quote(std::u16string_view text);

// The method of the table nearest to name (fewest letters to change, ASCII
// case ignored), when it is near enough to be a slip; empty otherwise.
// Errors: none.
std::u16string_view NearestMethod(std::u16string_view name) noexcept;

// The option of the command nearest to word ("--jsn": "--json"), the same
// way; empty when none is near. Errors: none.
std::u16string_view NearestOption(std::u16string_view word) noexcept;

// Whether word names an option of the command ("--json", "--var=X=1",
// "-H"); the value after "=" does not count. Errors: none.
bool IsKnownOption(std::u16string_view word) noexcept;

// The command word nearest to word ("cal": "call"), the same way; empty when
// none is near. Errors: none.
std::u16string_view NearestCommand(std::u16string_view word) noexcept;

// Whether a call of method with count arguments can run. Errors: why not,
// e.g. "ChkNum takes 1 argument (str), got 2" or "unknown method 'ChkNm';
// did you mean 'ChkNum'? (vexlo methods lists them)". Throws std::bad_alloc.
Result<void> CheckCall(std::u16string_view method, std::size_t count);

}  // namespace vexlo::cli
