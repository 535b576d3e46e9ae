#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "vexlo/platform/com.h"
#include "vexlo/platform/entropy.h"

namespace vexlo::platform {

bool FillEntropy(void* buf, std::size_t size) noexcept {
  auto* p = static_cast<unsigned char*>(buf);
  while (size != 0) {
    // getrandom may return fewer bytes than asked, so the loop goes on after what it got.
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint64_t ClockTicks() noexcept {
  return static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

namespace {
// The interface is not kept: nothing here asks for it.
thread_local std::optional<ThreadErrorInfo> gThreadError;
}  // namespace

void SetThreadErrorInfo(const IID&, std::u16string_view source, std::u16string_view description) noexcept {
  gThreadError.reset();
  try {
    gThreadError = ThreadErrorInfo{std::u16string(source), std::u16string(description)};
  } catch (...) {
    gThreadError.reset();
  }
}

std::optional<ThreadErrorInfo> TakeThreadErrorInfo() {
  std::optional<ThreadErrorInfo> taken = std::move(gThreadError);
  gThreadError.reset();
  return taken;
}

void ClearThreadErrorInfo() noexcept { gThreadError.reset(); }

}  // namespace vexlo::platform
