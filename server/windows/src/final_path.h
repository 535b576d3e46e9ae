// Where a file is finally opened, as the system resolves it.
#pragma once

#include <filesystem>

namespace vexlo::server {

// The final path of file (links followed, the volume's drive letter, no
// "\\?\" prefix), for judging confinement to the site's root; empty when the
// file cannot be opened. Errors: none.
std::filesystem::path SystemFinalPath(const std::filesystem::path& file);

// From now on SystemFinalPath answers folder, asked for exactly so, from
// memory: the site's root, which every request resolves several times (each
// time calls into the Wine server), is resolved once at the start; a root
// moved or re-linked while the host runs then confines pages to the folder
// it had. Call it before other threads use SystemFinalPath. Errors: none (a
// folder without a final path is not kept).
void KeepFinalPath(const std::filesystem::path& folder);

}  // namespace vexlo::server
