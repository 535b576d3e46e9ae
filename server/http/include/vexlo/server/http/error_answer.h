// What the host says when a request goes wrong: the short error page of an
// answer and the block a failed page ends with.
#pragma once

#include <string>
#include <string_view>

#include "vexlo/platform/com.h"
#include "vexlo/server/http/messages.h"

namespace vexlo::server {

// An answer with a short HTML page saying why (the message HTML-encoded).
HttpAnswer ErrorAnswer(int status, std::string_view message);

// The number a script sees for a status as the error block shows it: the
// low word and the status of a control-facility status ("5001
// (0x800A1389)"), else the status itself ("0x80004005"). Errors: none.
std::string ErrorNumberText(HRESULT hr);

// The error block that follows the output of a page stopped by an error:
// where (page, line when above 0, then lineNote when given: "the end of the
// page"), the error's number, its source when known, its description and,
// when given, the code of the line, every text HTML-encoded. Errors: none.
std::u16string ErrorBlock(std::string_view page, int line, std::string_view number, std::u16string_view source,
                          std::u16string_view description, std::string_view lineNote = {},
                          std::u16string_view code = {});
// The same block in UTF-8, from UTF-8 texts, for an answer that is the
// block alone. Errors: none.
std::string ErrorBlockUtf8(std::string_view page, int line, std::string_view number, std::string_view source,
                           std::string_view description);

}  // namespace vexlo::server
