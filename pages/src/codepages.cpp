#include "vexlo/pages/pages.h"
namespace vexlo::pages {
bool IsSupportedCodePage(unsigned) { return false; }
std::optional<std::u16string> DecodeText(std::string_view, unsigned) { return std::nullopt; }
std::optional<std::string> EncodeText(std::u16string_view, unsigned) { return std::nullopt; }
}  // namespace vexlo::pages
