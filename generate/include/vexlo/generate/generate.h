// Random codes and body text formatting.
#pragma once

#include "vexlo/pageobjects/page.h"
#include "vexlo/platform/com.h"
#include "vexlo/values/variant.h"

namespace vexlo::generate {

// maxLen characters of A-Z and 0-9 (fraction dropped); Empty for none.
// A decimal is compared exactly. maxLen is only read. Errors: 94 for Null,
// 13 for text that does not read as a number and arrays, 6 for text beyond
// the range of doubles, 7 for a length too large for a text (above
// 0x3FFFFFF8 code units, refused before anything is allocated).
Variant MakeRnd(const VARIANT& maxLen);
// Digits up to the smallest length not below strLong; Empty for none (also
// for Null, or an object, VT_DISPATCH or VT_UNKNOWN, whose default value is
// Null). Text that reads as a
// number counts as that number; other text is a type mismatch; a decimal
// is compared exactly. strLong is only read. Errors: 13, 6, 7 as MakeRnd.
Variant makeCard(const VARIANT& strLong);

// HTML-encodes CStr(str) with the host's encoder, assigns it to str, and
// returns it with every CR LF replaced by "<br />". Errors: 94 for Null, 13
// for an array, kObjectRequired for an empty server, the host's error; on
// any of them str is unchanged.
Variant formatbody(const pageobjects::PageRef& pageServer, VARIANT& str);

}  // namespace vexlo::generate
