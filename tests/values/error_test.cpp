/*
 * Pins the text form of a status code: HexCode pads to eight digits and shows a negative code as
 * its unsigned 32-bit pattern, so -1 becomes 0xFFFFFFFF.
 */
#include "vexlo/values/error.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo::test {
namespace {

TEST(ErrorTest, HexCodeIsEightUpperCaseDigits) {
  struct Row {
    LONG code;
    const char* text;
  };
  const Row rows[] = {
      {0, "0x00000000"},
      {1, "0x00000001"},
      {static_cast<LONG>(0x60030000), "0x60030000"},
      {static_cast<LONG>(0x80020009u), "0x80020009"},
      {HresultOf(ErrorNumber::kTypeMismatch), "0x800A000D"},
      {-1, "0xFFFFFFFF"},
  };
  for (const Row& row : rows) EXPECT_EQ(HexCode(row.code), row.text) << row.text;
}

}  // namespace
}  // namespace vexlo::test
