// What each platform supplies to the code page tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo::platform::detail {

inline constexpr std::size_t kCodeUnits = 65536;
inline constexpr std::int16_t kQuestionMark = 63;

// The code of a unit from the bytes it converts to: one byte b gives b, two
// bytes l, t give l*256+t as signed 16 bits.
inline std::int16_t CodeOfBytes(const unsigned char* bytes, std::size_t count) noexcept {
  if (count == 1) return bytes[0];
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}

// Fills codes[0..65535] with the code of each unit converted alone to the code
// page. Returns false when the system cannot convert to it or some unit takes
// more than two bytes. Throws std::bad_alloc only.
bool BuildCodeTable(unsigned codePage, std::int16_t* codes);

}  // namespace vexlo::platform::detail
