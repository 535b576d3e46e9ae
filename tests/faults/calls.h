// Calls on the component as a page script makes them: by name through
// IDispatch on an object from the class factory. The same helpers as the
// component's own tests.
#pragma once

#include "script.h"

namespace vexlo::test {

using platform::ComPtr;

inline std::u16string Text(const Variant& v) { return TextOf(v); }

}  // namespace vexlo::test
