// The IMAP watch against the rig's Dovecot: new mail delivered while it idles is filtered at once.
#include "app/imap_watch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

#include "app/control_server.h"
#include "app/filter_run.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/loopback_socket.h"
#include "support/resetting_proxy.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;

class ImapWatchTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    Settings& settings = state.settings;
    settings.MAIL_PROTOCOL = "IMAP";
    settings.IMAP_SERVER = rig().imapServer();
    settings.POP_ACCOUNT = user.name;
    settings.POP_PASSWORD = user.password;
    state.ckTestMode.set(false);
    connectFilterRun(state);
  }
  long logged(const std::string& start) {
    const auto lines = testing::loggedMessages(state.log);
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  AppState& state = program.state();
};

TEST_F(ImapWatchTest, MailDeliveredWhileTheWatchIdlesIsFilteredAtOnce) {
  ImapWatch watch(state, std::chrono::milliseconds(50));
  EXPECT_TRUE(state.watchStatus().empty()) << "not watching while the Active switch is off";
  state.ckActive.set(true);
  ASSERT_TRUE(testing::runEventsUntil([&] { return state.watchStatus() == "Watching INBOX"; }));
  EXPECT_NE(ControlServer::statusText(state).find("\nWatching INBOX\n"), std::string::npos);

  ASSERT_TRUE(rig().sendMail("s@junk.example", user.address, MailRig::messageText("s@junk.example", "Buy now")));
  ASSERT_TRUE(rig().sendMail("a@friend.example", user.address, MailRig::messageText("a@friend.example", "hi")));
  // No filter timer runs here: only the watch can have started the runs.
  ASSERT_TRUE(testing::runEventsUntil([&] { return logged("Removing spam from s@junk.example") == 1; }, 20000));
  ASSERT_TRUE(testing::runEventsUntil([&] { return !state.runUnderWay() && rig().serverUidls(user).size() == 1; }));
  EXPECT_NE(rig().serverMessages(user).at(0).text.find("\r\nFrom: a@friend.example"), std::string::npos);

  // Mail after a run that removed some is new mail too.
  ASSERT_TRUE(rig().sendMail("t@junk.example", user.address, MailRig::messageText("t@junk.example", "Again")));
  ASSERT_TRUE(testing::runEventsUntil([&] { return logged("Removing spam from t@junk.example") == 1; }, 20000));

  state.ckActive.set(false);
  EXPECT_TRUE(state.watchStatus().empty());
}

// Tries go on with growing pauses while the server cannot be reached, and the outage is logged once.
TEST_F(ImapWatchTest, AWatchThatCannotConnectIsLoggedOnceAndTriedAgain) {
  uint16_t port = 0;
  ::close(testing::listenOnLoopback(port));  // a port where nothing listens
  state.settings.IMAP_SERVER = "127.0.0.1:" + std::to_string(port);
  ImapWatch watch(state, std::chrono::milliseconds(20));
  state.ckActive.set(true);
  testing::runEventsFor(1500);
  EXPECT_EQ(logged("**The IMAP watch of 127.0.0.1:" + std::to_string(port) + " was lost"), 1);
  EXPECT_LE(logged("**Cannot log onto IMAP server"), 1);
  EXPECT_TRUE(state.watchStatus().empty());

  state.settings.IMAP_SERVER = rig().imapServer();  // the settings move to a server that answers
  state.settingsChanged();
  EXPECT_TRUE(testing::runEventsUntil([&] { return state.watchStatus() == "Watching INBOX"; }));
}

// A connection cut in the middle of its IDLE is an outage like any other: logged once, and the watch comes back to
// filter the next mail.
TEST_F(ImapWatchTest, AWatchWhoseConnectionIsCutWhileIdlingComesBack) {
  testing::ResettingProxy proxy(static_cast<uint16_t>(rig().imapPort()));
  state.settings.IMAP_SERVER = "127.0.0.1:" + std::to_string(proxy.port());
  ImapWatch watch(state, std::chrono::milliseconds(20));
  state.ckActive.set(true);
  // The session is logged on and its IDLE issued a moment after it reports watching; the connection is plain
  // text or TLS, so the proxy cannot read which.
  const auto idling = [&](int connections) {
    const bool watching = testing::runEventsUntil(
        [&] { return state.watchStatus() == "Watching INBOX" && proxy.accepted() == connections; });
    testing::runEventsFor(500);
    return watching && state.watchStatus() == "Watching INBOX";
  };
  ASSERT_TRUE(idling(1));
  ASSERT_FALSE(state.runUnderWay());

  proxy.cutAll();
  ASSERT_TRUE(idling(2)) << "the watch is back on a new connection";
  EXPECT_EQ(logged("**The IMAP watch of " + state.settings.IMAP_SERVER + " was lost"), 1);
  EXPECT_EQ(logged("**"), 1) << "the cut is the only trouble logged";

  ASSERT_TRUE(rig().sendMail("s@junk.example", user.address, MailRig::messageText("s@junk.example", "Buy now")));
  ASSERT_TRUE(testing::runEventsUntil([&] { return logged("Removing spam from s@junk.example") == 1; }, 20000));
  ASSERT_TRUE(testing::runEventsUntil([&] { return !state.runUnderWay() && rig().serverUidls(user).empty(); }));
  EXPECT_EQ(logged("**"), 1);
}

}  // namespace
}  // namespace grelvane
