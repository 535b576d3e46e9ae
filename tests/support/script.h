// Calling the component as a page script does: by name through IDispatch,
// arguments by value or as the script's variables (VT_BYREF | VT_VARIANT),
// on an object from the class factory.
#pragma once

#include <gtest/gtest.h>

#include "dispatch_calls.h"
#include "vexlo/component/function.h"
#include "vexlo/component/module.h"
#include "vexlo/platform/com.h"
#include "vexlo/platform/com_ptr.h"

namespace vexlo::test {

// A new instance from the class factory, as its IDispatch.
inline ComPtr<IDispatch> NewObject() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(component::GetClassObject(component::CLSID_function, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IDispatch> object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
  return object;
}

}  // namespace vexlo::test
