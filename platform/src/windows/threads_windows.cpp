#include "vexlo/platform/threads.h"

namespace vexlo::platform {

ModuleSpan ModuleOf(const void* address) noexcept {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module) ||
      module == nullptr) {
    return {};
  }
  // The image's size is in its own headers, mapped at its base.
  const char* base = reinterpret_cast<const char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return {base, base + nt->OptionalHeader.SizeOfImage};
}

const void* InstructionOf(HANDLE thread) noexcept {
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  if (!GetThreadContext(thread, &context)) return nullptr;
#if defined(_WIN64)
  return reinterpret_cast<const void*>(context.Rip);
#else
  return reinterpret_cast<const void*>(context.Eip);
#endif
}

}  // namespace vexlo::platform
