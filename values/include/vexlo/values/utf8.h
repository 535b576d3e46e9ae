// UTF-8 at the edges (command line, files, output), UTF-16 inside.
#pragma once

#include <string>
#include <string_view>

namespace vexlo {

// UTF-16 of UTF-8 text; every byte that does not belong to a well-formed
// sequence (overlong forms and encoded surrogates included) becomes U+FFFD.
// Errors: none.
std::u16string FromUtf8(std::string_view text);

// UTF-8 of 16-bit text; a surrogate without its partner becomes U+FFFD.
// Errors: none.
std::string ToUtf8(std::u16string_view text);
void AppendUtf8(std::string& out, std::u16string_view text);

}  // namespace vexlo
