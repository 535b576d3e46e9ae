/*
 * Looks up request headers by name, ignoring ASCII case.
 */
#include "vexlo/server/http/messages.h"

#include "vexlo/values/text.h"

namespace vexlo::server {

const std::string* HttpRequest::Header(std::string_view name) const {
  // The first match wins; the pointer is into headers.
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoringAsciiCase(n, name)) return &v;
  }
  return nullptr;
}

}  // namespace vexlo::server
