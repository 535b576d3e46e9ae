// Calls on the component as a page script makes them: by name through
// IDispatch on an object from the class factory. The same helpers as the
// component's own tests.
#pragma once

#include "script.h"

namespace vexlo::faults {

using component::test::Call;
using component::test::Narrow;
using component::test::NewObject;
using component::test::Obj;
using component::test::Outcome;
using component::test::Ref;
using platform::ComPtr;

inline std::u16string Text(const Variant& v) { return component::test::TextOf(v); }

}  // namespace vexlo::faults
