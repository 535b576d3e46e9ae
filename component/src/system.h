// What the component asks of the system it runs on. Each platform has its
// own source file (src/posix/module_posix.cpp, src/windows/module_windows.cpp),
// chosen by the build.
#pragma once

#include <filesystem>

#include "vexlo/platform/com.h"

namespace vexlo::component {

// The file of the module that contains this code (the DLL or shared
// library; the program itself when linked statically). Errors: Error with
// SELFREG_E_CLASS when the system cannot tell.
std::filesystem::path ModulePath();

// The number of type descriptions the class offers through IDispatch: 1
// where the module carries its type library, else 0.
UINT TypeInfoCount() noexcept;
// The description of _function from the module's type library (out is set
// to null first). Errors: E_NOTIMPL where there is none, the loader's status.
HRESULT LoadTypeInfo(ITypeInfo** out) noexcept;

// The module's live objects and locks, for CanUnloadNow.
void CountObject(long delta) noexcept;

}  // namespace vexlo::component
