// The system calls that need care in their buffers: each written once here.
// For the files that build for Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vexlo::platform {

// The system's text for a status (FormatMessage from the system's table),
// without the line break and spaces it ends with; empty when the system has
// no text for it. Throws std::bad_alloc.
std::u16string SystemMessage(DWORD status);

// SystemMessage(status) in UTF-8. Throws std::bad_alloc.
std::string SystemMessageUtf8(DWORD status);

// The program's arguments from its wide command line (CommandLineToArgvW),
// without the program's own name; empty when the line cannot be read.
// Throws std::bad_alloc.
std::vector<std::u16string> CommandLineArguments();

// Whether the process runs under Wine, whose ntdll exports wine_get_version:
// for defaults chosen by what was measured there. Errors: none.
bool RunsUnderWine() noexcept;

}  // namespace vexlo::platform
