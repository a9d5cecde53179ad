/*
 * Runs a device sign-in against a test authorization server and checks when it polls, when it
 * stops and what it leaves behind. The fixture puts the server's addresses and its own client into
 * the program settings; start() and ended() then run the event loop until the sign-in has its
 * answers. The tests play the user through answerDeviceCode and read the server's request
 * counters. Several of them run the loop for a fixed stretch just to show that no further request
 * comes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "oauth/oauth2_tokens.h"
#include "oauth/sign_in_device.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/oauth2_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using namespace std::chrono_literals;
using testing::runEventsFor;
using testing::runEventsUntil;

// A device sign-in against the rig's authorization server, as a custom provider with a client of this test that
// asks for a poll every second.
class DeviceSignInTest : public testing::OAuth2RigTest {
 protected:
  void SetUp() override {
    OAuth2RigTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // looked for here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    oauth2().configure(client.id, {.deviceInterval = 1});
    Settings& s = settings();
    s.POP_ACCOUNT = user.name;
    s.OAUTH2_PROVIDER = "custom";
    s.OAUTH2_CLIENT_ID = client.id;
    s.OAUTH2_SCOPE = "mail";
    s.OAUTH2_TOKEN_URL = oauth2().tokenUrl();
    s.OAUTH2_DEVICE_URL = oauth2().deviceUrl();
    signIn = std::make_unique<DeviceSignIn>(program.state().oauth2Tokens, program.state().log, http);
  }

  // Starts a sign-in and lets the event loop run until the device endpoint has answered.
  bool start() {
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer of false.
    std::optional<bool> started;
    signIn->start(settings(), [&started](bool given) { started = given; });
    EXPECT_TRUE(runEventsUntil([&] { return started.has_value(); }));
    return started.value_or(false);
  }

  Settings& settings() { return program.state().settings; }
  int polls() { return oauth2().counters(client.id).grant("device_code"); }
  bool ended() { return runEventsUntil([this] { return !signIn->waiting(); }, 15000); }

  testing::TempProgramFolder program;
  std::unique_ptr<DeviceSignIn> signIn;
  platform::WorkerThread http{"test http"};  // ends before the sign-in its answers go to
};

TEST_F(DeviceSignInTest, PollsWhileTheUserHasNotAnsweredAndIsSignedInOnceApproved) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(signIn->waiting());
  const std::string code = signIn->userCode();
  EXPECT_EQ(testing::loggedMessages(program.state().log).back(),
            "OAuth2 device sign-in: open " + oauth2().url() + "/device/verify on any device and enter the code " +
                code);
  ASSERT_TRUE(runEventsUntil([this] { return polls() >= 2; }));
  EXPECT_EQ(oauth2().counters(client.id).error("authorization_pending"), polls());
  EXPECT_EQ(oauth2().counters(client.id).error("slow_down"), 0) << "never polled before the interval";
  ASSERT_TRUE(oauth2().answerDeviceCode(code, true, user.name));
  ASSERT_TRUE(ended());
  EXPECT_EQ(signIn->outcome(), "The sign-in with the code is done.");
  EXPECT_TRUE(program.state().oauth2Tokens.signedIn(settings()));
  const int pollsWhenDone = polls();
  // Half as long again as the one-second interval, so a poll still scheduled would show up in the
  // count.
  runEventsFor(1500);
  EXPECT_EQ(polls(), pollsWhenDone) << "no poll after the end";
}

TEST_F(DeviceSignInTest, SlowDownAddsToTheIntervalForEveryPollThatFollows) {
  // With a step of 2 s the interval goes from 1 s to 3 s, which the waits below are measured
  // against.
  signIn->slowDownStep = 2s;
  oauth2().injectFault(client.id, "/token", 400, R"({"error":"slow_down"})");
  ASSERT_TRUE(start());
  ASSERT_TRUE(runEventsUntil([this] { return oauth2().counters(client.id).endpoint("/token") == 1; }));
  runEventsFor(2000);  // the old interval twice over: a poll would have come
  EXPECT_EQ(oauth2().counters(client.id).endpoint("/token"), 1);
  // The next poll is due 3 s after the first. polls() is then 1, not 2, because the request that
  // met the injected fault counted for the endpoint but not as a device_code grant.
  ASSERT_TRUE(runEventsUntil([this] { return polls() == 1; }, 5000));
  runEventsFor(2000);
  EXPECT_EQ(polls(), 1) << "the longer interval stays";
  ASSERT_TRUE(oauth2().answerDeviceCode(signIn->userCode(), true, user.name));
  ASSERT_TRUE(ended());
  EXPECT_TRUE(program.state().oauth2Tokens.signedIn(settings()));
}

TEST_F(DeviceSignInTest, ADeclinedOrExpiredCodeEndsThePollsWithoutASignIn) {
  struct Case {
    const char* what;
    bool decline;
    int lifetime;
    const char* outcome;
    bool accountChanged = false;  // and then approved: the token would be bound to the old account
  } cases[] = {
      {"declined", true, 900, "access_denied"},
      {"expired", false, 2, "expired"},
      {"the account changed", false, 900, kSignInSettingsChanged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    oauth2().configure(client.id, {.deviceLifetime = c.lifetime});
    ASSERT_TRUE(start());
    const std::string code = signIn->userCode();
    if (c.accountChanged) {
      // Only a copy is changed, so signedIn(settings()) below still asks about the old account.
      Settings changed = settings();
      changed.POP_ACCOUNT = "someone-else";
      signIn->settingsSaved(changed);
    }
    // The second argument is the user's answer: false for the declined case, true for the changed
    // account. The expired case gets no answer and runs out after its 2 s.
    if (c.decline || c.accountChanged) {
      ASSERT_TRUE(oauth2().answerDeviceCode(code, c.accountChanged, user.name));
    }
    ASSERT_TRUE(ended());
    EXPECT_NE(signIn->outcome().find(c.outcome), std::string::npos) << signIn->outcome();
    EXPECT_EQ(testing::loggedMessages(program.state().log).back().rfind("**OAuth2 device sign-in failed: ", 0), 0u);
    EXPECT_FALSE(program.state().oauth2Tokens.signedIn(settings()));
  }
}

TEST_F(DeviceSignInTest, ANewStartReplacesTheOneThatWaits) {
  ASSERT_TRUE(start());
  const std::string first = signIn->userCode();
  ASSERT_TRUE(start());
  EXPECT_NE(signIn->userCode(), first);
  // The server still takes the first code, so it is up to the sign-in to have stopped polling for
  // it.
  EXPECT_TRUE(oauth2().answerDeviceCode(first, true, user.name));
  runEventsFor(2500);
  EXPECT_TRUE(signIn->waiting()) << "the first code's approval signs nothing in";
  EXPECT_FALSE(program.state().oauth2Tokens.signedIn(settings()));
}

TEST_F(DeviceSignInTest, AStartReplacedBeforeItsCodeCameGivesWayToTheNewerOne) {
  std::vector<bool> started;
  // The event loop does not run between the two starts, so the second comes while the first still
  // waits for its code. Both callbacks must run, the replaced one first and with false.
  for (int k = 0; k < 2; ++k) signIn->start(settings(), [&started](bool given) { started.push_back(given); });
  ASSERT_TRUE(runEventsUntil([&] { return started.size() == 2; }));
  EXPECT_EQ(started, (std::vector<bool>{false, true}));
  EXPECT_TRUE(signIn->waiting());
  ASSERT_TRUE(oauth2().answerDeviceCode(signIn->userCode(), true, user.name));
  ASSERT_TRUE(ended());
  EXPECT_TRUE(program.state().oauth2Tokens.signedIn(settings()));
}

}  // namespace
}  // namespace grelvane
