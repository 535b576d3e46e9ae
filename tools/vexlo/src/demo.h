// The sample page: a guestbook's post handler on simulated requests.
#pragma once

#include <string>

#include "vexlo/cli/run.h"

namespace vexlo::cli {

// Runs the sample page with objects from the setup, appending what a page
// author reads to out and problems to err. Returns the exit status: 0, or 1
// when the component cannot be created or a call fails. Errors: none raised
// but running out of memory.
int RunDemo(const Setup& setup, bool verbose, std::string& out, std::string& err);

}  // namespace vexlo::cli
