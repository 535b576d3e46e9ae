// The help texts of the command's forms.
#pragma once

#include <string>
#include <string_view>

#include "vexlo/component/methods.h"

namespace vexlo::cli {

// Whether name is a command with help of its own. Errors: none.
bool IsHelpTopic(std::u16string_view name) noexcept;

// The help of a command ("call", "methods", "demo", "register"), or the
// overview (with what this system's build does) for an empty or unknown
// name. Throws std::bad_alloc.
std::string HelpText(std::u16string_view command);

// What a method takes and does, from the method table. Throws
// std::bad_alloc.
std::string MethodHelp(const component::MethodSpec& m);

}  // namespace vexlo::cli
