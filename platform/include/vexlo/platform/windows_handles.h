// Owners of Windows handles and of memory the system gives with LocalAlloc.
// For the files that build for Windows only.
#pragma once

#include <windows.h>

#include "vexlo/platform/unique_resource.h"

namespace vexlo::platform {

namespace detail {
// The traits of a handle kind that is null when empty and given back with
// kClose.
template <class T, auto kClose>
struct ClosedBy {
  using type = T;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { kClose(h); }
};
// A file handle is INVALID_HANDLE_VALUE when empty, not null.
struct FileTraits : ClosedBy<HANDLE, CloseHandle> {
  static type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
};
}  // namespace detail

// A file handle from CreateFile (INVALID_HANDLE_VALUE when empty).
using UniqueFile = UniqueResource<detail::FileTraits>;
// A handle that is null when empty: events, threads, processes.
using UniqueHandle = UniqueResource<detail::ClosedBy<HANDLE, CloseHandle>>;
// An open registry key (RegOpenKeyEx, RegCreateKeyEx).
using UniqueRegistryKey = UniqueResource<detail::ClosedBy<HKEY, RegCloseKey>>;
// A module loaded with LoadLibrary or LoadLibraryEx.
using UniqueModule = UniqueResource<detail::ClosedBy<HMODULE, FreeLibrary>>;
// Memory to give back with LocalFree (FormatMessage, CommandLineToArgvW).
using UniqueLocal = UniqueResource<detail::ClosedBy<HLOCAL, LocalFree>>;

}  // namespace vexlo::platform
