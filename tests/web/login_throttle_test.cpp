/*
 * Checks the pauses after failed log-ins on a clock the tests move by hand, so nothing sleeps. The
 * fixture feeds failures to the throttle a second apart; the tests then read the pause returned by
 * the last failure or ask pausedFor.
 */
#include "web/login_throttle.h"

#include <gtest/gtest.h>

namespace grelvane {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class Throttle : public ::testing::Test {
 protected:
  void SetUp() override {
    throttle.now = [this] { return clock; };
  }
  // Fails `count` times a second apart; the pause the last one started.
  LoginThrottle::Clock::duration failTimes(int count, const std::string& address = "10.0.0.1") {
    LoginThrottle::Clock::duration pause{};
    // The clock also moves after the last failure, so one second of a new pause has already passed
    // on return.
    for (int i = 0; i < count; ++i, clock += seconds(1)) pause = throttle.failed(address);
    return pause;
  }

  LoginThrottle throttle;
  LoginThrottle::Clock::time_point clock{minutes(1000)};
};

TEST_F(Throttle, FiveFailuresPauseTheAddressForAMinuteAndNoOther) {
  EXPECT_EQ(failTimes(4), seconds(0));
  EXPECT_EQ(throttle.pausedFor("10.0.0.1"), seconds(0));
  EXPECT_EQ(failTimes(1), minutes(1));
  EXPECT_EQ(throttle.pausedFor("10.0.0.1"), minutes(1) - seconds(1));
  EXPECT_EQ(throttle.pausedFor("10.0.0.2"), seconds(0));
  clock += minutes(1);
  EXPECT_EQ(throttle.pausedFor("10.0.0.1"), seconds(0));
}

TEST_F(Throttle, EachPauseDoublesUpToAnHour) {
  // 64 minutes is cut to 60. From 16 on, the waits are longer than the fifteen-minute window, so
  // the length of the pause outlasts the failures that led to it.
  for (const int expected : {1, 2, 4, 8, 16, 32, 60, 60}) {
    EXPECT_EQ(failTimes(5), minutes(expected));
    clock += minutes(expected);
  }
}

TEST_F(Throttle, OnlyFailuresWithinFifteenMinutesCountAndASuccessClears) {
  failTimes(4);
  // The oldest of the four is now 15 min 4 s old, the newest 15 min 1 s.
  clock += minutes(15);
  EXPECT_EQ(failTimes(4), seconds(0)) << "the first four are too old";
  throttle.succeeded("10.0.0.1");
  EXPECT_EQ(failTimes(4), seconds(0)) << "the count started again";
  EXPECT_EQ(failTimes(1), minutes(1)) << "and so did the length of the pause";
}

TEST(LoginPausedNotice, SaysTheMinutesLeftRoundedUp) {
  EXPECT_EQ(loginPausedNotice(seconds(59)), "Log-ins from this address are paused for 1 minute.");
  EXPECT_EQ(loginPausedNotice(seconds(61)), "Log-ins from this address are paused for 2 minutes.");
}

}  // namespace
}  // namespace grelvane
