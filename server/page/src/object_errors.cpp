#include "vexlo/server/page/object_errors.h"

#include <string>

#include "vexlo/values/error.h"

namespace vexlo::server {

[[noreturn]] void ThrowError(HRESULT hr, std::u16string_view description) {
  throw Error::OfStatus(hr, std::u16string(description));
}

[[noreturn]] void BadArguments(std::u16string_view what) {
  ThrowError(HresultOf(ErrorNumber::kInvalidArgument),
             std::u16string(u"Invalid procedure call or argument: ") + std::u16string(what));
}

}  // namespace vexlo::server
