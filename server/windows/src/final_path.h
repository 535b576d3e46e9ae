// Where a file is finally opened, as the system resolves it.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>

namespace vexlo::server {

// The final path of file (links followed, the volume's drive letter, no
// "\\?\" prefix), for judging confinement to the site's root; empty when the
// file cannot be opened. Errors: none.
std::filesystem::path SystemFinalPath(const std::filesystem::path& file);

// SystemFinalPath of file, asked through a handle that can read it: that
// handle, as a binary stream at the file's start, goes to opened (left empty
// when the file cannot be opened to read; its path is still given). For the
// router, which reads a static file through the handle its path was judged
// on. Errors: none.
std::filesystem::path SystemFinalPathOpening(const std::filesystem::path& file, std::unique_ptr<std::istream>& opened);

// From now on SystemFinalPath answers folder, asked for exactly so, from
// memory: the site's root, which every request resolves several times (each
// time calls into the Wine server), is resolved once at the start; a root
// moved or re-linked while the host runs then confines pages to the folder
// it had. Call it before other threads use SystemFinalPath. Errors: none (a
// folder without a final path is not kept).
void KeepFinalPath(const std::filesystem::path& folder);

}  // namespace vexlo::server
