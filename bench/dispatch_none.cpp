// Builds without the component have no calls by name to measure.

#include "measure.h"

namespace vexlo::bench {

void RegisterDispatchBenchmarks() {}

}  // namespace vexlo::bench
