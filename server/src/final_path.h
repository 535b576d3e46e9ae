// Where a file is finally opened, as the system resolves it.
#pragma once

#include <filesystem>

namespace vexlo::server {

// The final path of file (links followed, the volume's drive letter, no
// "\\?\" prefix), for judging confinement to the site's root; empty when the
// file cannot be opened. Errors: none.
std::filesystem::path SystemFinalPath(const std::filesystem::path& file);

}  // namespace vexlo::server
