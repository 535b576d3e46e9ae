#include "vexlo/pages/pages.h"

namespace vexlo::pages {
// First version: refuses everything until the rules land.
PathResult ResolveRequestPath(const std::filesystem::path&, std::string_view) {
  return {.error = "not ready", .status = 404};
}
PathResult ResolveInclude(const std::filesystem::path&, const std::filesystem::path&, std::string_view, bool) {
  return {.error = "not ready", .status = 404};
}
bool IsSourceFile(const std::filesystem::path&) { return true; }
std::string_view ContentTypeFor(const std::filesystem::path&) { return "application/octet-stream"; }
}  // namespace vexlo::pages
