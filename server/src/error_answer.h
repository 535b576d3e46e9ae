// What the host says when a request goes wrong: the short error page of an
// answer (ErrorAnswer, in exchange.h) and the block a failed page ends with.
#pragma once

#include <string>
#include <string_view>

#include "exchange.h"

namespace vexlo::server {

// The error block that follows the output of a page stopped by an error:
// where (page, line when above 0), the error's number, its source when
// known and its description, every text HTML-encoded. Errors: none.
std::u16string ErrorBlock(std::string_view page, int line, std::string_view number, std::u16string_view source,
                          std::u16string_view description);

}  // namespace vexlo::server
