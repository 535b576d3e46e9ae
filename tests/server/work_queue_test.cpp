// The worker pool's queue and watchdog decisions, on a clock of the test's own.
#include "vexlo/server/page/work_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo::server {
namespace {

using namespace std::chrono_literals;

TEST(WorkQueue, BoundedInCountAndBytesAndFirstInFirstOut) {
  WorkQueue<std::string> q(3, 100);
  EXPECT_TRUE(q.Push("a", 60));
  EXPECT_FALSE(q.Push("too many bytes", 41));
  EXPECT_TRUE(q.Push("b", 40));
  EXPECT_EQ(q.bytes(), 100u);
  EXPECT_EQ(q.Pop(), "a");
  EXPECT_TRUE(q.Push("c", 0));
  EXPECT_TRUE(q.Push("d", 10));
  EXPECT_FALSE(q.Push("too many items", 0));
  EXPECT_EQ(q.Pop(), "b");
  EXPECT_EQ(q.Pop(), "c");
  EXPECT_EQ(q.Pop(), "d");
  EXPECT_EQ(q.Pop(), std::nullopt);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
  // One request larger than the whole limit never fits.
  EXPECT_FALSE(q.Push("huge", 101));

  // Items held out of the queue count against both limits until let go.
  q.Hold(50);
  q.Hold(0);
  EXPECT_FALSE(q.Push("past the bytes held", 51));
  EXPECT_TRUE(q.Push("e", 50));
  EXPECT_FALSE(q.Push("past the items held", 0));
  q.Unhold(50);
  EXPECT_EQ(q.bytes(), 50u);
  EXPECT_TRUE(q.Push("f", 0));
  q.Unhold(0);
  EXPECT_EQ(q.Pop(), "e");
  EXPECT_EQ(q.Pop(), "f");
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(Watchdog, InterruptsThenGivesUpAfterTheGrace) {
  Clock::time_point start{};
  auto deadline = start + 10s;
  struct Case {
    Clock::duration now;
    // When the page was interrupted, counted from start. Once set, the grace runs from it: 10s +
    // 5s still passes at 15s and gives up 1ms later.
    std::optional<Clock::duration> interrupted;
    PageVerdict verdict;
  } cases[] = {
      {9s, std::nullopt, PageVerdict::kRuns},
      {10s, std::nullopt, PageVerdict::kInterrupt},
      {60s, std::nullopt, PageVerdict::kInterrupt},
      {12s, 10s, PageVerdict::kRuns},
      {15s, 10s, PageVerdict::kRuns},  // the grace itself
      {15s + 1ms, 10s, PageVerdict::kGiveUp},
  };
  for (const Case& c : cases) {
    std::optional<Clock::time_point> at;
    if (c.interrupted) at = start + *c.interrupted;
    EXPECT_EQ(JudgePage(start + c.now, deadline, at, 5s), c.verdict)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.now).count();
  }
}

TEST(Watchdog, ReplacesWorkersWhileFewPagesHoldThreads) {
  EXPECT_EQ(WorkersToStart(4, 4, 0, 4, false), 0u);
  EXPECT_EQ(WorkersToStart(2, 4, 2, 4, false), 2u);
  EXPECT_EQ(WorkersToStart(0, 4, 4, 4, false), 4u);
  EXPECT_EQ(WorkersToStart(0, 4, 5, 4, false), 0u);  // past --max-abandoned: 503 instead
  // One abandoned page already exceeds a limit of 0, so the three missing workers are not started.
  EXPECT_EQ(WorkersToStart(1, 4, 1, 0, false), 0u);
  EXPECT_EQ(WorkersToStart(1, 4, 0, 4, true), 0u);  // stopping
}

}  // namespace
}  // namespace vexlo::server
