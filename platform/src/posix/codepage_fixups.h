// Where the Windows code pages differ from the C library's converters of the
// same number: the codes Windows gives that the converter does not.
#pragma once

#include <cstdint>
#include <span>

namespace vexlo::platform::detail {

// count consecutive units from unit, written as consecutive byte values from
// bytes (one byte when below 0x100, else lead and trail byte).
struct FixupRun {
  char16_t unit;
  std::uint16_t bytes;
  std::uint16_t count;
};

// A block of double-byte codes, lead by lead and trail by trail (0x7F is
// never a trail byte), given to consecutive units from unit.
struct FixupArea {
  char16_t unit;
  std::uint8_t leadFirst, leadLast, trailFirst, trailLast;
};

struct CodePageFixups {
  unsigned codePage;
  std::span<const FixupArea> areas;
  std::span<const FixupRun> runs;
};

extern const std::span<const CodePageFixups> kCodePageFixups;

}  // namespace vexlo::platform::detail
