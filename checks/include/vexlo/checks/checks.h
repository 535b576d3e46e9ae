// Checks that judge or measure one value and touch nothing else. By-value
// arguments are only read; by-reference arguments are the caller's variable.
#pragma once

#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo::checks {

// Whether str converts to a Boolean / to currency. Never fails but for
// memory; always VT_BOOL.
Variant chkbool(const VARIANT& str);
Variant chkmoney(const VARIANT& str);

// Identifier / no forbidden punctuation / digits only. VT_BOOL.
// Errors: 94 for Null, 13 for an array, an object's own error.
Variant ChkID(const VARIANT& str);
Variant ChkStr(const VARIANT& str);
Variant ChkNum(const VARIANT& str);

// Whether para is all double-byte text. Never fails; VT_BOOL. para is only read.
Variant chkcn(const VARIANT& para);
// Assigns Trim(txt) to txt, then counts double-byte code units twice; VT_I2.
// Errors: 94 for Null, 13 for an array, 6 for 32767 code units or more or a
// count above 32767 (the assignment stays made).
Variant ChkLen(VARIANT& txt);

// Whether email has the accepted shape of an address; VT_BOOL. Only read.
// Errors: 94 for Null, 13 for an array.
Variant ChkEmail(const VARIANT& email);

}  // namespace vexlo::checks
