// Requests as support gets them: headers written the way curl takes them,
// raw HTTP requests saved to a file, and the names of server variables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/cli/session.h"
#include "vexlo/values/result.h"

namespace vexlo::cli {

// The server variable of a request header: HTTP_ and the name in capitals
// with "-" as "_" (User-Agent: HTTP_USER_AGENT). Throws std::bad_alloc.
std::u16string HeaderVariable(std::u16string_view header);

struct HeaderOption {
  std::u16string name;
  std::u16string value;
};

// Whether name is a header's name as HTTP has it: one or more letters,
// digits and !#$%&'*+-.^_`|~ (no blank, no ":"). Errors: none.
bool IsHeaderName(std::u16string_view name) noexcept;

// "Name: value" as -H takes it: the name and the value, each without blanks
// around it. Errors: when there is no ":" with a header's name before it
// (the caller's message says which option), the text meant when only the
// colon after the name is missing ("Referer: http://x/" for "Referer
// http://x/"), else the empty text.
Result<HeaderOption> ParseHeaderOption(std::u16string_view text);

// The server variables a web server sets for one request header, each
// marked fromHeader: HTTP_NAME; for Host also SERVER_NAME (the host without
// its port) and SERVER_PORT (the port after the last ":" outside brackets,
// else 80); for Content-Type and Content-Length also CONTENT_TYPE and
// CONTENT_LENGTH. Throws std::bad_alloc.
std::vector<ServerVariable> HeaderVariables(std::u16string_view name, std::u16string_view value);

// The server variables a web server gives a page for the raw HTTP request
// in bytes (UTF-8; CR LF or LF line ends): REQUEST_METHOD, URL, PATH_INFO,
// QUERY_STRING, SERVER_PROTOCOL, HTTP_* for each header (repeated headers
// joined with ","), CONTENT_TYPE, CONTENT_LENGTH (the header's, else the
// body's length), SERVER_NAME and SERVER_PORT from Host. Errors: the
// message for a malformed request line or header line, naming its line.
Result<std::vector<ServerVariable>> ParseRequest(std::string_view bytes);

// The body of a raw HTTP request: the bytes after the empty line that ends
// its head, as they are (no text decoding); empty when there is none.
// Errors: none.
std::string_view RequestBody(std::string_view bytes) noexcept;

// Whether a page's server has a variable of this name (ASCII case ignored):
// the names web servers define, and HTTP_* and HEADER_* for headers.
// Errors: none.
bool IsServerVariableName(std::u16string_view name) noexcept;

}  // namespace vexlo::cli
