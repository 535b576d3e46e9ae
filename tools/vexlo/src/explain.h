// Why chkrq and getIP answered as they did, told from the server variables
// the call read, by the same rules the component follows.
#pragma once

#include "session.h"

namespace vexlo::cli {

// Fills report.verdict (chkrq: "accepted" or "refused") and report.reason
// (chkrq, getIP) for a call that answered; leaves other calls as they are.
// Throws std::bad_alloc.
void Explain(CallReport& report);

}  // namespace vexlo::cli
