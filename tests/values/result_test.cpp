#include "vexlo/values/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// Two results passed on in one scope, each evaluated once (calls counts them).
Result<int> SumOfHalves(int a, int b, int& calls) {
  VEXLO_ASSIGN_OR_RETURN(int first, (++calls, Half(a)));
  VEXLO_ASSIGN_OR_RETURN(int second, (++calls, Half(b)));
  return first + second;
}

TEST(ResultTest, AssignOrReturnPassesTheFirstFailureOn) {
  struct Row {
    int a, b;
    Result<int> expected;
    int calls;
  } rows[] = {
      {4, 6, 5, 2},
      {3, 6, Fail("odd: 3"), 1},
      {4, 7, Fail("odd: 7"), 2},
  };
  for (const Row& row : rows) {
    int calls = 0;
    Result<int> got = SumOfHalves(row.a, row.b, calls);
    EXPECT_EQ(calls, row.calls) << row.a << " " << row.b;
    ASSERT_EQ(got.ok(), row.expected.ok()) << row.a << " " << row.b;
    if (got.ok()) {
      EXPECT_EQ(*got, *row.expected);
    } else {
      EXPECT_EQ(got.error(), row.expected.error());
    }
  }
}

// The value moved out of its Result into a variable declared before.
Result<std::unique_ptr<int>> Boxed(int n) {
  std::unique_ptr<int> box;
  VEXLO_ASSIGN_OR_RETURN(int half, Half(n));
  VEXLO_ASSIGN_OR_RETURN(box, Result<std::unique_ptr<int>>(std::make_unique<int>(half)));
  return box;
}

// The error record reaches a caller with the same error type unchanged.
Result<std::size_t, Located> LengthOfLine(int line) {
  VEXLO_ASSIGN_OR_RETURN(const std::string text, Line(line));
  return text.size();
}

TEST(ResultTest, AssignOrReturnMovesValuesAndKeepsErrorRecords) {
  Result<std::unique_ptr<int>> boxed = Boxed(10);
  ASSERT_TRUE(boxed.ok());
  EXPECT_EQ(**boxed, 5);
  EXPECT_EQ(Boxed(1).error(), "odd: 1");

  EXPECT_EQ(*LengthOfLine(12), 7u);
  Result<std::size_t, Located> none = LengthOfLine(-2);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().line, -2);
  EXPECT_EQ(none.error().message, "no such line");
}

TEST(ResultTest, ReturnIfErrorStopsAtTheFirstFailure) {
  std::string ran;
  // A lambda is a function of its own: the macro returns from it.
  auto steps = [&](const std::vector<int>& numbers) -> Result<void> {
    for (int n : numbers) {
      ran += std::to_string(n);
      VEXLO_RETURN_IF_ERROR(Even(n));
      VEXLO_RETURN_IF_ERROR(Half(n));  // a Result with a value: only its error counts
    }
    return Ok();
  };
  struct Row {
    std::vector<int> numbers;
    bool ok;
    const char* ran;
  } rows[] = {
      {{2, 4, 6}, true, "246"},
      {{2, 3, 6}, false, "23"},
      {{}, true, ""},
  };
  for (const Row& row : rows) {
    ran.clear();
    Result<void> got = steps(row.numbers);
    EXPECT_EQ(got.ok(), row.ok) << row.ran;
    if (!got.ok()) {
      EXPECT_EQ(got.error(), "odd");
    }
    EXPECT_EQ(ran, row.ran);
  }
}

}  // namespace
}  // namespace vexlo::test
