// What the page host needs to stop a thread of its own where it stands: the
// span of the module an address lies in, and where a suspended thread is.
// For the files that build for Windows only.
#pragma once

#include <windows.h>

namespace vexlo::platform {

// The addresses of a loaded module's image.
struct ModuleSpan {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool Holds(const void* address) const noexcept {
    const char* a = static_cast<const char*>(address);
    return begin != nullptr && a >= begin && a < end;
  }
};

// The module that address lies in. Takes the loader's lock: never call it
// while a thread that may hold that lock is suspended. Errors: an empty span
// when the address is in no module.
ModuleSpan ModuleOf(const void* address) noexcept;

// The address of the next instruction of a suspended thread. Errors: null
// when its context cannot be read.
const void* InstructionOf(HANDLE thread) noexcept;

}  // namespace vexlo::platform
