// What `vexlo --version` says.
#pragma once

#include <string>

namespace vexlo::cli {

// The version (project(VERSION ...)), the commit the build comes from and the
// ANSI code page in force, one per line. Throws std::bad_alloc.
std::string VersionText();

}  // namespace vexlo::cli
