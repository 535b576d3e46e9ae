// The host's ANSI code page and the codes of characters in it.
#pragma once

#include <cstdint>

namespace vexlo::platform {

// The host's ANSI code page until changed: the system's own where it has one
// and we support it (Windows), otherwise 936 (Simplified Chinese).
unsigned AnsiCodePage() noexcept;

// Switches the host's ANSI code page, process-wide, building its table first
// when it has none yet. Returns false, leaving the setting as it was, when the
// code page is not supported or its table cannot be allocated.
bool SetAnsiCodePage(unsigned codePage) noexcept;

// The table of codes for the current code page: 65,536 entries, one per code
// unit, each the code of that unit alone as a signed 16-bit number (one byte
// b gives b; a lead byte l and trail byte t give l*256+t as signed 16 bits; a
// unit the code page cannot represent gives 63). Built once per code page, at
// first use, and valid until the process ends. Never null: an unbuildable
// table throws std::bad_alloc.
const std::int16_t* AnsiCodeTable();

// The table for a given code page, or null when it is not supported: the
// system cannot convert to it, or it writes some unit with more than two
// bytes. Outside Windows only the ANSI code pages of Windows are supported
// (874, 932, 936, 949, 950, 1250 to 1258), with the codes Windows gives.
// Throws std::bad_alloc when the table cannot be allocated.
const std::int16_t* AnsiCodeTableFor(unsigned codePage);

// The ANSI code page of the operating system itself (GetACP on Windows):
// the default of AnsiCodePage(). Systems that have none (POSIX) take the
// number in the environment variable VEXLO_CODEPAGE in its place, and give
// 0 without it.
unsigned SystemAnsiCodePage() noexcept;

}  // namespace vexlo::platform
