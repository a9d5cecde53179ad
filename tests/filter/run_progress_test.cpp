/*
 * Pins down two things a filter run shows while it checks mail: the wording made from its figures,
 * and which progress reports get past the throttle. The throttle test hands in its own time
 * points, so nothing here waits for real time. Milestones are tested apart from the timing, since
 * due() takes them as a plain flag.
 */
#include "filter/run_progress.h"

#include <gtest/gtest.h>

namespace grelvane {
namespace {

TEST(RunProgressText, SaysHowFarTheRunHasCome) {
  const std::pair<RunProgress, const char*> cases[] = {
      {RunProgress::loggingOn(), "Checking: logging onto the POP3 server"},
      {RunProgress::listing(), "Checking: listing the messages on the POP3 server"},
      {{300, 0, 0}, "Checking: 0 of 300 listed, 0 spam copied"},
      {{300, 120, 14}, "Checking: 120 of 300 listed, 14 spam copied"},
      {{0, 0, 0}, "Checking: 0 of 0 listed, 0 spam copied"},
  };
  for (const auto& [progress, text] : cases) EXPECT_EQ(progressText(progress), text);
}

// The first report and the milestones always pass; in between one report per interval at most, counted from the
// one that passed last.
TEST(ProgressThrottle, PassesTheFirstAndTheMilestonesThenOnePerInterval) {
  using std::chrono::milliseconds;
  // The interval is 100 ms and restarts at a milestone too: 160 passes 60 ms after the report at
  // 100, so 259 is held back at 99 ms and 260 passes at exactly 100.
  const struct {
    int atMs;
    bool milestone, due;
  } reports[] = {
      {0, false, true},   {1, false, false},  {99, false, false}, {100, false, true}, {150, false, false},
      {160, true, true},  {161, false, false}, {259, false, false}, {260, false, true}, {2000, false, true},
  };
  ProgressThrottle throttle;
  const ProgressThrottle::Clock::time_point start{};
  for (const auto& report : reports)
    EXPECT_EQ(throttle.due(start + milliseconds(report.atMs), report.milestone), report.due) << report.atMs;
}

TEST(ProgressThrottle, EachNewStepAndTheLastFiguresAreMilestones) {
  const std::pair<RunProgress, bool> cases[] = {
      {RunProgress::loggingOn(), true}, {RunProgress::listing(), true}, {{300, 0, 0}, true}, {{300, 1, 0}, false},
      {{300, 299, 5}, false},           {{300, 300, 5}, true},          {{0, 0, 0}, true},
  };
  for (const auto& [progress, milestone] : cases)
    EXPECT_EQ(ProgressThrottle::isMilestone(progress), milestone) << progressText(progress);
}

}  // namespace
}  // namespace grelvane
