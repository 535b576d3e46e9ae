// How a call's report reads: as text for a person, as JSON for a program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/cli/session.h"

namespace vexlo::cli {

// "94: Invalid use of Null", or for a status that carries no script number
// "0x80004005: Unspecified error". Errors: none.
std::string ErrorText(const CallError& error);

// The text lines of one call:
//   read NAME: "value"          each server variable the call looked up
//   result: VALUE (Kind)        or: error N: description
//   NAME after: VALUE (Kind)    each argument the method assigns or changed
//   output: "text" | none       when the call used the request or response
//   response: ended | not ended
// Errors: none.
void AppendText(std::string& out, const CallReport& report);

// One line of JSON with the keys method, args [{position, kind, value}] (as
// passed), result {kind, value} (null after an error), args_after
// [{position, name, kind, value}], output, ended, error {number,
// description, status} (null after success), verdict (null but for chkrq),
// reason (null when there is none, as after an error) and reads [{name,
// value}]. Positions count from 1.
// Errors: none.
void AppendJson(std::string& out, const CallReport& report);
// The line of a call that did not run: {"method", "skipped": true, "args"}.
// Errors: none.
void AppendJsonSkipped(std::string& out, std::u16string_view method, const std::vector<Variant>& args);

// A JSON string literal of the text. Errors: none.
void AppendJsonString(std::string& out, std::u16string_view text);
// The value's JSON form: null for Empty, Null and values without one,
// true/false, numbers, strings. Errors: none.
void AppendJsonValue(std::string& out, const VARIANT& value);

}  // namespace vexlo::cli
