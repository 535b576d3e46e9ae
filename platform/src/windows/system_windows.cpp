#include "vexlo/platform/com.h"
// After the system headers it depends on.
#include <bcrypt.h>

#include "vexlo/platform/com_ptr.h"
#include "vexlo/platform/entropy.h"

namespace vexlo::platform {

bool FillEntropy(void* buf, std::size_t size) noexcept {
  auto* p = static_cast<unsigned char*>(buf);
  while (size != 0) {
    // The call takes a 32-bit ULONG length, so a larger size is worked off in pieces of at most
    // 0x10000000 bytes.
    ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    size -= chunk;
  }
  return true;
}

std::uint64_t ClockTicks() noexcept {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The exclusive or mixes both clocks, so the result does not rise steadily and cannot measure
  // elapsed time.
  return static_cast<std::uint64_t>(t.QuadPart) ^
         ((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

void SetThreadErrorInfo(const IID& iid, std::u16string_view source, std::u16string_view description) noexcept {
  // An object that cannot be made leaves none: not an older one in its place.
  ClearThreadErrorInfo();
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Put()))) return;
  // BSTRs are zero-terminated, and allocating them cannot throw.
  Bstr src = Bstr::Alloc(source), desc = Bstr::Alloc(description);
  if (!src || !desc) return;
  create->SetGUID(iid);
  create->SetSource(src.Get());
  create->SetDescription(desc.Get());
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(IID_IErrorInfo, &info))) SetErrorInfo(0, info.Get());
}

std::optional<ThreadErrorInfo> TakeThreadErrorInfo() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return std::nullopt;
  Bstr source, description;
  ThreadErrorInfo taken;
  if (SUCCEEDED(info->GetSource(source.Put()))) taken.source = std::u16string(source.View());
  if (SUCCEEDED(info->GetDescription(description.Put()))) taken.description = std::u16string(description.View());
  return taken;
}

void ClearThreadErrorInfo() noexcept { SetErrorInfo(0, nullptr); }

bool RunsUnderWine() noexcept {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vexlo::platform
