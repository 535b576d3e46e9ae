// Why a method answered as it did: chkrq and getIP from the server
// variables the call read, the checks from the findings they answer from,
// by the same rules the component follows.
#pragma once

#include "vexlo/cli/session.h"

namespace vexlo::cli {

// Fills report.verdict (chkrq: "accepted" or "refused") and report.reason
// for a call that answered: for the checks the unit or rule that decided,
// read from the findings the methods answer from; for ChkLen the trimmed
// text and each character's weight; for MakeRnd and makeCard the length
// made. Leaves failed calls as they are. Throws std::bad_alloc.
void Explain(CallReport& report);

}  // namespace vexlo::cli
