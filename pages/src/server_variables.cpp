#include "vexlo/pages/pages.h"

namespace vexlo::pages {
ServerVariables::ServerVariables(const RequestInfo&) {}
std::string ServerVariables::Get(std::string_view) const { return {}; }
}  // namespace vexlo::pages
