// Server.CreateObject's way to a class by its programmatic identifier: the
// system's registry through this thread's class cache on Windows, the
// registration store of the activation library elsewhere.
#pragma once

#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo::server {

// An object of the class registered as progId, in process or out of it, as
// IDispatch. Errors: the lookup's status with *noClass set when no class has
// that name, else the status of the create; *out is null then.
HRESULT CreatePageObject(std::u16string_view progId, IDispatch** out, bool* noClass);

}  // namespace vexlo::server
