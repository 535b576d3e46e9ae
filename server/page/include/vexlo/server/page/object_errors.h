// The errors the page objects raise for the script to see.
#pragma once

#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo::server {

// Throws a vexlo::Error of status hr with a description. Errors: always.
[[noreturn]] void ThrowError(HRESULT hr, std::u16string_view description);
// Throws error 5 (a call with the wrong number or kind of arguments), saying what. Errors: always.
[[noreturn]] void BadArguments(std::u16string_view what);

}  // namespace vexlo::server
