#include "final_path.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <ext/stdio_filebuf.h>
#include <string>

#include "vexlo/platform/windows_handles.h"

namespace vexlo::server {
namespace {

// Set once before the network and the workers start, read only after.
struct Kept {
  std::filesystem::path asked, final;
};
Kept gKept;

// A file or folder opened with access for nothing but its path or to read
// it; backup semantics opens folders too.
platform::UniqueFile Open(const std::filesystem::path& file, DWORD access) {
  return platform::UniqueFile(CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::filesystem::path FinalPathOf(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= out.size()) return {};
  out.resize(n);
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    out = L"\\\\" + out.substr(8);
  } else if (out.rfind(L"\\\\?\\", 0) == 0) {
    out = out.substr(4);
  }
  return std::filesystem::path(out);
}

// A stream reading through a file handle it owns (by the C runtime's
// descriptor of it).
class HandleStream : public std::istream {
 public:
  explicit HandleStream(int descriptor) : std::istream(nullptr), buffer_(descriptor, std::ios::in | std::ios::binary) {
    rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;  // closes the descriptor, and with it the handle
};

}  // namespace

void KeepFinalPath(const std::filesystem::path& folder) {
  gKept = Kept{};
  std::filesystem::path final = SystemFinalPath(folder);
  if (!final.empty()) gKept = Kept{folder, std::move(final)};
}

std::filesystem::path SystemFinalPath(const std::filesystem::path& file) {
  if (!gKept.asked.empty() && file.native() == gKept.asked.native()) return gKept.final;
  // No access rights are needed to ask for the path.
  platform::UniqueFile h = Open(file, 0);
  if (!h) return {};
  return FinalPathOf(h.get());
}

std::filesystem::path SystemFinalPathOpening(const std::filesystem::path& file, std::unique_ptr<std::istream>& opened) {
  if (!gKept.asked.empty() && file.native() == gKept.asked.native()) return gKept.final;
  platform::UniqueFile h = Open(file, GENERIC_READ);
  // Not to be read (its rights, another's sharing): its path alone.
  if (!h) return SystemFinalPath(file);
  std::filesystem::path final = FinalPathOf(h.get());
  if (final.empty()) return {};
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(h.get()), _O_RDONLY | _O_BINARY);
  if (descriptor != -1) {
    static_cast<void>(h.release());
    opened = std::make_unique<HandleStream>(descriptor);
  }
  return final;
}

}  // namespace vexlo::server
