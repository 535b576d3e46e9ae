#include "vexlo/pages/pages.h"

namespace vexlo::pages {
std::vector<Field> DecodeUrlEncoded(std::string_view, unsigned) { return {}; }
std::vector<Field> ParseCookies(std::string_view, unsigned) { return {}; }
const Field* FindField(const std::vector<Field>&, std::u16string_view) { return nullptr; }
std::u16string JoinValues(const Field&) { return {}; }
std::string UrlEncode(std::u16string_view, unsigned) { return {}; }
std::u16string HtmlEncode(std::u16string_view) { return {}; }
}  // namespace vexlo::pages
