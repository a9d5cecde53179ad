#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/config.h"
#include "app/filter_run.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/pop3_script.h"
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

// RFC 2449 LOGIN-DELAY: a server that takes one log-on every 15 minutes would refuse every other run of a 10-minute
// check interval. The automatic runs wait until the delay has passed since the last log-on of any operation, and
// one line says so once; a run the user asks for goes at once.
class LogonPaceTest : public ClockTest {
 protected:
  LogonPaceTest() {
    useCheckMinutes(10);
    state.settings.POP_SERVER = "pop.example";
    state.settings.POP_ACCOUNT = "ann";
    state.ckActive.set(true);
    state.paceClock = [this] { return LogonPace::Clock::time_point(std::chrono::seconds(clock.now())); };
    state.runFilter = [this](const AppState::RunFinished& finished) {
      runs.push_back(clock.now());
      state.filterMinutes = 0;
      logOn(delaySeconds);
      finished("Mail filtered: 0 msgs. 0 spam.");
    };
  }
  void logOn(int64_t delay, bool accepted = true) { state.popLoggedOn({"pop.example", "ann", accepted, delay}); }
  long paceLines() {
    const auto lines = testing::loggedMessages(state.log);
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("(LOGIN-DELAY)") != std::string::npos;
    });
  }

  int64_t delaySeconds = 900;
};

TEST_F(LogonPaceTest, AutomaticRunsWaitForTheServersDelayWhenItIsLongerThanTheInterval) {
  state.filterOnRequest();
  ASSERT_EQ(runs.size(), 1u) << "a run the user asks for goes at once";
  EXPECT_EQ(testing::loggedMessages(state.log).back(),
            "**The POP3 server takes one log-on every 900 seconds (LOGIN-DELAY), less often than the check interval "
            "of 10 mins: each automatic filter run waits until 900 seconds have passed since the last log-on.");
  clock.runUntil(3 * 3600);
  ASSERT_GE(runs.size(), 10u);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_GE(runs[i] - runs[i - 1], 900) << "run " << i;
    EXPECT_LE(runs[i] - runs[i - 1], 900 + 10) << "run " << i;
  }
  EXPECT_EQ(paceLines(), 1) << "said once";

  useCheckMinutes(20);
  clock.runUntil(clock.now() + 3600);
  EXPECT_EQ(paceLines(), 1) << "a delay within the interval needs no word";
  EXPECT_GE(runs.back() - runs.end()[-2], 19 * 60);
}

TEST_F(LogonPaceTest, ALogOnOfAnyOperationCountsOnlyForItsOwnServerAndAccount) {
  delaySeconds = 300;
  state.filterMinutes = 9;
  clock.runUntil(30);
  logOn(300);  // a box page, a minute before the run falls due
  clock.runUntil(clock.now() + 3600);
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(runs[0], 30 + 300);
  EXPECT_EQ(paceLines(), 0);

  const struct {
    const char* name;
    std::string server, account, protocol;
  } others[] = {{"another server", "other.example", "ann", "POP3"},
                {"another account", "pop.example", "bob", "POP3"},
                {"IMAP", "pop.example", "ann", "IMAP"}};
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    state.settings.POP_SERVER = other.server;
    state.settings.POP_ACCOUNT = other.account;
    state.settings.MAIL_PROTOCOL = other.protocol;
    logOn(3600);
    state.filterMinutes = 10;
    runs.clear();
    state.onFilterPoll();
    EXPECT_EQ(runs.size(), 1u);
  }
}

// A log-on that failed before the server named its delay teaches nothing; a refused one keeps the last accepted
// log-on as the start of the wait.
TEST_F(LogonPaceTest, AFailedLogOnLeavesThePaceAsTheLastAcceptedOneSetIt) {
  logOn(900);
  clock.runUntil(600);
  logOn(0, false);
  logOn(900, false);
  state.filterMinutes = 10;
  state.onFilterPoll();
  EXPECT_TRUE(runs.empty());
  clock.runUntil(900 + 10);
  EXPECT_EQ(runs.size(), 1u);
}

// The program's own run against a server that offers LOGIN-DELAY: its log-on reaches the pace from the mail worker.
TEST_F(LogonPaceTest, ARunsLogOnTellsThePaceWhatTheServerAsks) {
  testing::Pop3Script script;
  script.capabilities += "LOGIN-DELAY 900\r\n";
  testing::ScriptServer server(script.script());
  program.write("data/friendlist.txt", "one@example.com\r\n");
  state.settings.POP_SERVER = server.address();
  state.settings.POP_ACCOUNT = "user";
  state.settings.POP_PASSWORD = "secret";
  state.settings.ALLOW_PLAIN_TEXT = true;
  connectFilterRun(state);
  bool ended = false;
  state.filterOnRequest([&ended] { ended = true; });
  ASSERT_TRUE(testing::runEventsUntil([&ended] { return ended; }));
  EXPECT_EQ(paceLines(), 1);
  EXPECT_EQ(state.logonPace.waitAt(server.address(), "user", state.paceClock()), std::chrono::seconds(900));
  state.filterMinutes = 10;
  state.onFilterPoll();
  EXPECT_FALSE(state.runUnderWay()) << "the due run waits";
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
