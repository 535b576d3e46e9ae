// The Automation contract as the rest of the code sees it: the system's own
// headers on Windows, our stand-in layer elsewhere. This is the one place
// that chooses between them.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the other two build on its declarations.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on
#else
#include "vexlo/platform/detail/com_posix.h"
#endif

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::platform {

// Text is 16-bit code units everywhere. On Windows OLECHAR is a 16-bit
// wchar_t with the same representation as char16_t.
static_assert(sizeof(OLECHAR) == sizeof(char16_t));

inline const char16_t* AsU16(const OLECHAR* p) noexcept { return reinterpret_cast<const char16_t*>(p); }
inline char16_t* AsU16(OLECHAR* p) noexcept { return reinterpret_cast<char16_t*>(p); }
inline const OLECHAR* AsOle(const char16_t* p) noexcept { return reinterpret_cast<const OLECHAR*>(p); }
inline OLECHAR* AsOle(char16_t* p) noexcept { return reinterpret_cast<OLECHAR*>(p); }

// The view of a BSTR; a null BSTR is the empty text.
inline std::u16string_view View(BSTR b) noexcept {
  return b == nullptr ? std::u16string_view{} : std::u16string_view{AsU16(b), SysStringLen(b)};
}

// The thread's error object: what a caller that gets no exception record (a
// call through the vtable) reads of a failure. SetErrorInfo and GetErrorInfo
// on Windows; one record per thread in the POSIX build.
struct ThreadErrorInfo {
  std::u16string source, description;
};

// Sets the thread's error object for interface iid, in place of any other.
// Errors: none (when it cannot be made the thread keeps none).
void SetThreadErrorInfo(const IID& iid, std::u16string_view source, std::u16string_view description) noexcept;

// Takes the thread's error object, leaving none. Errors: std::nullopt when
// the thread has none.
std::optional<ThreadErrorInfo> TakeThreadErrorInfo();

// Drops the thread's error object, so that no later call on the thread is
// described by it. Errors: none.
void ClearThreadErrorInfo() noexcept;

// The bytes one value of a kind takes where it is stored by value (in a
// VARIANT's payload, or as an array element): 1, 2, 4 or 8 for the numbers,
// Booleans, error codes, currency and dates, a pointer's size for texts and
// objects. Errors: 0 for every other kind (Empty, Null, VARIANT, decimals,
// by-reference and array kinds).
std::size_t ValueWidth(VARTYPE vt) noexcept;

// The value a by-reference VARIANT points at, read by its base kind into out:
// the kind and the payload, which still belong to the referent (nothing is
// copied or counted). Errors: false, out untouched, when ref is not by
// reference, its pointer is null, it points at a VARIANT (how far to follow
// is the caller's choice) or its kind has no by-reference form.
bool ReadReferent(const VARIANT& ref, VARIANT& out) noexcept;

}  // namespace vexlo::platform
