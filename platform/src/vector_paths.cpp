// Whether the build holds vector paths comes from CMake (VEXLO_SSE2), which
// also chooses the vector files of the checks and the line-break search.

#include "vexlo/platform/vector_paths.h"

namespace vexlo::platform {

bool VectorPathsBuilt() noexcept { return VEXLO_VECTOR_PATHS_BUILT != 0; }

}  // namespace vexlo::platform
