/*
 * Checks when automatic filter runs start and when a session ends, without waiting in real time.
 * VirtualClock calls AppState's tick handlers at the seconds their timers would fire, and the
 * fixture puts a stub in place of the filter run that notes the second, resets the count and
 * finishes at once. The minute tick raises the counts and the polls compare them with the
 * settings, so the poll timers have to be armed again after a setting has changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/config.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// Drives the three tick handlers on a virtual clock of whole seconds from process start: each timer fires at
// the multiples of its period, the minute timer first when they coincide.
class VirtualClock {
 public:
  explicit VirtualClock(AppState& state) : state_(state) {}

  long now() const { return now_; }

  // Goes on from where the last call stopped, up to and including `second`; a time already reached
  // does nothing. The minute tick comes first so that a poll in the same second sees the minute
  // just counted: at second 600 the tenth minute is already there.
  void runUntil(long second) {
    while (now_ < second) {
      ++now_;
      if (due(state_.minuteTick)) state_.onMinuteTick();
      if (due(state_.filterPoll)) state_.onFilterPoll();
      if (due(state_.sessionPoll)) state_.onSessionPoll();
    }
  }

 private:
  // Intervals are in milliseconds: one of 10000 is due at seconds 10, 20 and so on. The interval
  // is read each time, so a newly armed period counts from the next second; it must not be 0,
  // which would divide by zero.
  bool due(const QTimer& timer) const { return now_ * 1000 % timer.interval() == 0; }

  AppState& state_;
  long now_ = 0;
};

class ClockTest : public ::testing::Test {
 protected:
  // `state` refers into `program`, and `clock` into `state`, so the members have to stay declared
  // in this order.
  ClockTest() : state(program.state()), clock(state) {
    // Stands for the filter run, which resets the count when it begins its work.
    state.runFilter = [this](const AppState::RunFinished& finished) {
      runs.push_back(clock.now());
      state.filterMinutes = 0;
      finished("Mail filtered: 0 msgs. 0 spam.");
    };
  }

  // Setting the value alone would leave the poll at its old period.
  void useCheckMinutes(int16_t minutes) {
    state.settings.CHECK_MIN = minutes;
    state.armPollTimers();
  }

  TempProgramFolder program;
  AppState& state;
  VirtualClock clock;
  std::vector<long> runs;
};

// Both polls run each second until the settings are read. Then the period in seconds equals the
// setting in minutes: SESSION_MIN 45 gives 45000 ms.
TEST_F(ClockTest, PeriodsBeforeAndAfterTheSettingsAreRead) {
  EXPECT_EQ(state.minuteTick.interval(), 60000);
  EXPECT_EQ(state.filterPoll.interval(), 1000);
  EXPECT_EQ(state.sessionPoll.interval(), 1000);

  program.write("Grelvane.ini", "CHECK_MIN=60\r\nSESSION_MIN=45\r\n");
  configLoad(state);
  EXPECT_EQ(state.filterPoll.interval(), 60000);
  EXPECT_EQ(state.sessionPoll.interval(), 45000);
  EXPECT_EQ(state.minuteTick.interval(), 60000);
}

// The filter count takes 5 + 5 minutes and skips the 3 while Active is off; the session count
// takes all 13.
TEST_F(ClockTest, MinuteTickCountsFilterMinutesOnlyWhileActive) {
  state.ckActive.set(true);
  for (int i = 0; i < 5; ++i) state.onMinuteTick();
  state.ckActive.set(false);
  for (int i = 0; i < 3; ++i) state.onMinuteTick();
  EXPECT_EQ(state.filterMinutes, 5) << "turning Active off stops the count where it stands";
  state.ckActive.set(true);
  for (int i = 0; i < 5; ++i) state.onMinuteTick();
  EXPECT_EQ(state.filterMinutes, 10) << "and turning it on continues from there";
  EXPECT_EQ(state.web.sessionMinutes, 13) << "the session minutes count always";
}

TEST_F(ClockTest, FilterPollStartsARunOnlyOnceCheckMinIsReached) {
  useCheckMinutes(10);
  // One below the limit: the poll neither starts a run nor touches the count.
  state.filterMinutes = 9;
  state.onFilterPoll();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(state.filterMinutes, 9);

  state.filterMinutes = 10;
  // This stub does not reset the count itself, so the 0 it sees must have been set by the poll
  // before the call.
  state.runFilter = [this](const AppState::RunFinished& finished) {
    EXPECT_EQ(state.filterMinutes, 0) << "reset before the run starts";
    runs.push_back(0);
    finished("Mail filtered: 0 msgs. 0 spam.");
  };
  state.onFilterPoll();
  EXPECT_EQ(runs.size(), 1u);
  state.onFilterPoll();
  EXPECT_EQ(runs.size(), 1u) << "no second run from the next poll";
}

// The count starts at 8, so the ticks at seconds 60 and 120 bring it to 10 and the poll due at 120
// starts the first run; the next follows at 720. The upper bounds leave room for one poll period
// of 10 seconds.
TEST_F(ClockTest, AutomaticRunsComeTwoMinutesAfterStartAndThenEveryCheckMin) {
  useCheckMinutes(10);
  state.ckActive.set(true);
  state.filterMinutes = state.settings.CHECK_MIN - 2;  // as start-up leaves it

  clock.runUntil(1000);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_GE(runs[0], 120);
  EXPECT_LE(runs[0], 130);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_GE(runs[i] - runs[i - 1], 9 * 60) << "run " << i;
    EXPECT_LE(runs[i] - runs[i - 1], 10 * 60 + 10) << "run " << i;
  }

  // Filter Mail in the middle of a minute: the next automatic run comes 9 to 10 minutes (plus a poll) later.
  const long clicked = clock.now();
  state.filterOnRequest();
  // Drops the requested run, so that runs[0] is the next automatic one. Clicked at second 1000,
  // the count restarts there; its tenth tick comes at 1560, 560 seconds later and inside the
  // bounds.
  runs.clear();
  clock.runUntil(clicked + 700);
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(runs[0] - clicked, 9 * 60);
  EXPECT_LE(runs[0] - clicked, 10 * 60 + 10);
}

// Two hours of ticks and polls leave the count at 8, so the limit of 10 is not reached.
TEST_F(ClockTest, NoAutomaticRunWhileActiveIsOff) {
  useCheckMinutes(10);
  state.filterMinutes = 8;
  clock.runUntil(2 * 3600);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(state.filterMinutes, 8);
}

// At second 599 nine minutes are counted and the id still stands; by 610 the tenth tick and a poll
// after it have both come. The poll also restarts the minutes, hence the small count at the end.
TEST_F(ClockTest, SessionEndsAtTheFirstPollAfterSessionMin) {
  state.settings.SESSION_MIN = 10;
  state.armPollTimers();
  state.web.sessionId = std::string(64, 'Q');
  state.web.sessionMinutes = 0;

  clock.runUntil(9 * 60 + 59);
  EXPECT_EQ(state.web.sessionId.size(), 64u);
  clock.runUntil(10 * 60 + 10);
  EXPECT_TRUE(state.web.sessionId.empty());
  EXPECT_LT(state.web.sessionMinutes, 2);
}

// The counts start from values other than 0, so the zeros afterwards can come from nothing but the
// save.
TEST_F(ClockTest, SavingTheSettingsRestartsBothCountsAndSetsThePeriods) {
  state.settings.CHECK_MIN = 60;
  state.settings.SESSION_MIN = 45;
  state.filterMinutes = 7;
  state.web.sessionMinutes = 9;
  configSave(state);
  EXPECT_EQ(state.filterMinutes, 0);
  EXPECT_EQ(state.web.sessionMinutes, 0);
  EXPECT_EQ(state.filterPoll.interval(), 60000);
  EXPECT_EQ(state.sessionPoll.interval(), 45000);
}

}  // namespace
}  // namespace grelvane
