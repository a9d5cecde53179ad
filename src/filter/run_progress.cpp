/*
 * Words a run's progress for display and thins out its reports by remembering when the last one
 * was passed on.
 */
#include "filter/run_progress.h"

namespace grelvane {

std::string progressText(const RunProgress& progress) {
  switch (progress.step) {
    case RunProgress::Step::loggingOn:
      return "Checking: logging onto the POP3 server";
    case RunProgress::Step::listing:
      return "Checking: listing the messages on the POP3 server";
    case RunProgress::Step::checking:
      break;
  }
  return "Checking: " + std::to_string(progress.checked) + " of " + std::to_string(progress.listed) + " listed, " +
         std::to_string(progress.copied) + " spam copied";
}

bool ProgressThrottle::due(Clock::time_point now, bool milestone) {
  // A refused report leaves passed_ as it was, so the wait counts from the last one passed on:
  // after one at 0 ms, 60 ms is refused and 100 ms goes through.
  if (passed_ && !milestone && now - *passed_ < kInterval) return false;
  passed_ = now;
  return true;
}

}  // namespace grelvane
