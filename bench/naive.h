// The baseline: each method written the way a line-by-line port of its page
// code would be, on the Variant-level value operations. Every character is
// taken with Mid into a text of its own, sets are searched with InStr, the
// loops count with Variant counters, and constant texts are made afresh on
// each call. Verdicts and errors are those of the methods themselves; only
// the cost differs.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo::naive {

Variant ChkID(const VARIANT& str);
Variant ChkStr(const VARIANT& str);
Variant ChkNum(const VARIANT& str);
Variant chkcn(VARIANT& para);
Variant ChkLen(VARIANT& txt);
Variant ChkEmail(VARIANT& email);
Variant formatbody(IDispatch* pageServer, VARIANT& str);

}  // namespace vexlo::naive
