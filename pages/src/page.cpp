#include "vexlo/pages/pages.h"

namespace vexlo::pages {
bool ReadFileFromDisk(const std::filesystem::path&, std::string&) { return false; }
std::variant<Page, ParseError> ParsePage(const std::filesystem::path&, const std::filesystem::path& file, unsigned,
                                         const ReadFile&) {
  return ParseError{file, 0, "not ready"};
}
PageSource MapLine(const Page& page, int) { return {page.file, 0}; }
}  // namespace vexlo::pages
