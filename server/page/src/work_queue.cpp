/*
 * Decides, from the values passed in alone, whether a page runs on, is interrupted or is given up,
 * and how many workers to start.
 */
#include "vexlo/server/page/work_queue.h"

namespace vexlo::server {

PageVerdict JudgePage(Clock::time_point now, Clock::time_point deadline, std::optional<Clock::time_point> interruptedAt,
                      Clock::duration grace) {
  if (now < deadline) return PageVerdict::kRuns;
  if (!interruptedAt) return PageVerdict::kInterrupt;
  // With a grace of 5 seconds, a page interrupted exactly 5 seconds ago still runs.
  return now - *interruptedAt > grace ? PageVerdict::kGiveUp : PageVerdict::kRuns;
}

unsigned WorkersToStart(unsigned live, unsigned threads, unsigned abandoned, unsigned maxAbandoned, bool stopping) {
  if (stopping || abandoned > maxAbandoned || live >= threads) return 0;
  return threads - live;
}

}  // namespace vexlo::server
