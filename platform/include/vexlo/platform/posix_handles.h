// Owners of POSIX resources. For the files that build for POSIX only.
#pragma once

#include <dlfcn.h>

#include "vexlo/platform/unique_resource.h"

namespace vexlo::platform {

namespace detail {
struct ModuleTraits {
  using type = void*;
  static type Invalid() noexcept { return nullptr; }
  static void Close(type h) noexcept { ::dlclose(h); }
};
}  // namespace detail

// A module loaded with dlopen.
using UniqueModule = UniqueResource<detail::ModuleTraits>;

}  // namespace vexlo::platform
