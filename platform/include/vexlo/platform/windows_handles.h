// Owners of Windows handles and of memory the system gives with LocalAlloc.
// For the files that build for Windows only.
#pragma once

#include <windows.h>

#include "vexlo/platform/unique_resource.h"

namespace vexlo::platform {

namespace detail {
struct FileTraits {
  using type = HANDLE;
  static type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(type h) noexcept { CloseHandle(h); }
};
struct HandleTraits {
  using type = HANDLE;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { CloseHandle(h); }
};
struct RegistryKeyTraits {
  using type = HKEY;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { RegCloseKey(h); }
};
struct ModuleTraits {
  using type = HMODULE;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { FreeLibrary(h); }
};
struct LocalTraits {
  using type = HLOCAL;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { LocalFree(h); }
};
}  // namespace detail

// A file handle from CreateFile (INVALID_HANDLE_VALUE when empty).
using UniqueFile = UniqueResource<detail::FileTraits>;
// A handle that is null when empty: events, threads, processes.
using UniqueHandle = UniqueResource<detail::HandleTraits>;
// An open registry key (RegOpenKeyEx, RegCreateKeyEx).
using UniqueRegistryKey = UniqueResource<detail::RegistryKeyTraits>;
// A module loaded with LoadLibrary or LoadLibraryEx.
using UniqueModule = UniqueResource<detail::ModuleTraits>;
// Memory to give back with LocalFree (FormatMessage, CommandLineToArgvW).
using UniqueLocal = UniqueResource<detail::LocalTraits>;

}  // namespace vexlo::platform
