// vexlo check: the page checker from the command line.
#pragma once

#include <span>
#include <string>

#include "vexlo/cli/run.h"

namespace vexlo::cli {

// Runs "check [--json] [--rule ID]... [--ignore ID]... [--root DIR] PATH..."
// with args after the word check; json is set when --json came before it.
// Status 0 without findings, 1 with, 2 for a usage fault (the message says
// what to type). Errors: none raised. Throws std::bad_alloc.
Outcome RunCheck(std::span<const std::u16string> args, bool json);

}  // namespace vexlo::cli
