/*
 * Exercises Result, which holds either a value or an error: a plain return makes a value, and Fail
 * marks an error even when both have the same type. Reading the wrong side throws, and rvalue
 * access moves the content out.
 */
#include "vexlo/values/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vexlo::test {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Fail("odd: " + std::to_string(n));
  return n / 2;
}

Result<void> Even(int n) {
  if (n % 2 != 0) return Fail("odd");
  return Ok();
}

// An error type with fields, to show that the error need not be a string.
struct Located {
  int line = 0;
  std::string message;
};

Result<std::string, Located> Line(int line) {
  if (line < 1) return Fail(Located{line, "no such line"});
  return "line " + std::to_string(line);
}

TEST(ResultTest, ValueOrMessage) {
  Result<int> half = Half(8);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half.value(), 4);
  EXPECT_EQ(*half, 4);
  EXPECT_THROW((void)half.error(), std::bad_variant_access);

  Result<int> odd = Half(7);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "odd: 7");
  EXPECT_EQ(odd.value_or(-1), -1);
  EXPECT_THROW((void)odd.value(), std::bad_variant_access);

  EXPECT_TRUE(Even(2).ok());
  EXPECT_EQ(Even(3).error(), "odd");
  // Result<void> has no value to hold, and its wrong-side access throws a different exception from
  // Result<int>.
  EXPECT_THROW((void)Even(2).error(), std::bad_optional_access);
}

TEST(ResultTest, TextValueIsNotTakenForAMessage) {
  // A value and a message of the same type are told apart by Fail.
  Result<std::string> text = std::string("odd");
  EXPECT_TRUE(text.ok());
  Result<std::string> failed = Fail(std::string("odd"));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "odd");
}

TEST(ResultTest, ErrorRecordAndMoveOnlyValue) {
  Result<std::string, Located> line = Line(3);
  EXPECT_EQ(line->size(), 6u);
  Result<std::string, Located> none = Line(0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().line, 0);
  EXPECT_EQ(std::move(none).error().message, "no such line");

  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  // unique_ptr cannot be copied, so this compiles only if value() on an rvalue hands over the
  // pointer itself.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace vexlo::test
