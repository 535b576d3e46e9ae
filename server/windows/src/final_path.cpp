#include "final_path.h"

#include <windows.h>

#include <string>

#include "vexlo/platform/windows_handles.h"

namespace vexlo::server {
namespace {

// Set once before the network and the workers start, read only after.
struct Kept {
  std::filesystem::path asked, final;
};
Kept gKept;

}  // namespace

void KeepFinalPath(const std::filesystem::path& folder) {
  gKept = Kept{};
  std::filesystem::path final = SystemFinalPath(folder);
  if (!final.empty()) gKept = Kept{folder, std::move(final)};
}

std::filesystem::path SystemFinalPath(const std::filesystem::path& file) {
  if (!gKept.asked.empty() && file.native() == gKept.asked.native()) return gKept.final;
  // No access rights are needed to ask for the path; backup semantics opens folders too.
  platform::UniqueFile h(CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return {};
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  h.reset();
  if (n == 0 || n >= out.size()) return {};
  out.resize(n);
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    out = L"\\\\" + out.substr(8);
  } else if (out.rfind(L"\\\\?\\", 0) == 0) {
    out = out.substr(4);
  }
  return std::filesystem::path(out);
}

}  // namespace vexlo::server
