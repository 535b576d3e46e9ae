// Classes created by ProgID on a page worker: the ProgID's CLSID and the
// class factory are kept per apartment thread, so that a page's script
// engine and each Server.CreateObject cost one CreateInstance instead of a
// registry lookup and a module load.
#pragma once

#include <string_view>

#include "vexlo/platform/com.h"

namespace vexlo::server {

// An object of the class registered as progid, asking for iid, through this
// thread's cache. A change to the registered classes (a module registered or
// unregistered) empties the cache of every thread before its next create.
// Must run on an apartment thread. Errors: the status of CLSIDFromProgID,
// with *noClass set, when no class has that name, else that of the create;
// *out is null then.
HRESULT CreateByProgId(std::u16string_view progid, DWORD context, REFIID iid, void** out, bool* noClass = nullptr);

// Turns the cache on (the default) or off for every thread. Errors: none.
void UseClassCache(bool on) noexcept;

// Releases this thread's factories. Due before the thread leaves its
// apartment: a factory released after CoUninitialize ends the process.
// Errors: none.
void ReleaseClassCache() noexcept;

}  // namespace vexlo::server
