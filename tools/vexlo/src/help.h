// The help texts of the command's forms.
#pragma once

#include <string_view>

namespace vexlo::cli {

// The help of a command ("call", "methods", "demo", "register"), or the
// overview for an empty or unknown name. Errors: none.
std::string_view HelpText(std::u16string_view command) noexcept;

}  // namespace vexlo::cli
