/*
 * Decides, from its arguments alone, when an overdue page is interrupted or given up, and how many
 * workers to start.
 */
#include "work_queue.h"

namespace vexlo::server {

PageVerdict JudgePage(Clock::time_point now, Clock::time_point deadline,
                      std::optional<Clock::time_point> interrupted_at, Clock::duration grace) {
  if (now < deadline) return PageVerdict::kRuns;
  if (!interrupted_at) return PageVerdict::kInterrupt;
  // Strictly more than grace: at exactly 5 s of a 5 s grace the page still runs.
  return now - *interrupted_at > grace ? PageVerdict::kGiveUp : PageVerdict::kRuns;
}

unsigned WorkersToStart(unsigned live, unsigned threads, unsigned abandoned, unsigned max_abandoned, bool stopping) {
  // With live >= threads ruled out here, the unsigned subtraction below cannot wrap; abandoned
  // equal to max_abandoned still allows starts.
  if (stopping || abandoned > max_abandoned || live >= threads) return 0;
  return threads - live;
}

}  // namespace vexlo::server
