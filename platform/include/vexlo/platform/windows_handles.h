// Owners of Windows handles and of memory the system gives with LocalAlloc.
// For the files that build for Windows only.
#pragma once

#include <windows.h>

#include "vexlo/platform/unique_handle.h"

namespace vexlo::platform {

namespace detail {
struct FileTraits {
  using type = HANDLE;
  static type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(type h) noexcept { CloseHandle(h); }
};
struct EventTraits {
  using type = HANDLE;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { CloseHandle(h); }
};
struct RegistryKeyTraits {
  using type = HKEY;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { RegCloseKey(h); }
};
struct LocalTraits {
  using type = HLOCAL;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { LocalFree(h); }
};
}  // namespace detail

// A file handle from CreateFile (INVALID_HANDLE_VALUE when empty).
using UniqueFile = UniqueHandle<detail::FileTraits>;
// A handle that is null when empty: events, threads, processes.
using UniqueEvent = UniqueHandle<detail::EventTraits>;
// An open registry key (RegOpenKeyEx, RegCreateKeyEx).
using UniqueRegistryKey = UniqueHandle<detail::RegistryKeyTraits>;
// Memory to give back with LocalFree (FormatMessage, CommandLineToArgvW).
using UniqueLocal = UniqueHandle<detail::LocalTraits>;

}  // namespace vexlo::platform
