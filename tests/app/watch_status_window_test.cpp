// The IMAP watch's status in the window's status bar and on the settings page, against the rig's Dovecot: shown
// while the watch is up, gone once it is down.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/app_state.h"
#include "app/gui/main_window.h"
#include "app/imap_watch.h"
#include "app/web_interface.h"
#include "support/event_wait.h"
#include "support/gate_answer.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

class WatchStatusTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // A skip or failure in the base SetUp does not end this function, so it has to return before
    // it asks the rig for its server.
    if (IsSkipped() || HasFatalFailure()) return;
    Settings& settings = state.settings;
    settings.MAIL_PROTOCOL = "IMAP";
    settings.IMAP_SERVER = rig().imapServer();
    settings.POP_ACCOUNT = user.name;
    settings.POP_PASSWORD = user.password;
  }
  // Runs the event loop while it waits, and gives false if no status has come up in time.
  bool watching() { return testing::runEventsUntil([&] { return !state.watchStatus().empty(); }); }

  testing::TempProgramFolder program;
  // Refers into program, which must therefore be declared first.
  AppState& state = program.state();
};

TEST_F(WatchStatusTest, TheWindowShowsTheWatchWhileItIsUp) {
  MainWindow window(state);
  state.setFace(&window);
  auto* label = window.findChild<QLabel*>("lblWatchStatus");
  ASSERT_NE(label, nullptr);
  ImapWatch watch(state, std::chrono::milliseconds(50));
  EXPECT_TRUE(label->isHidden());

  state.ckActive.set(true);
  ASSERT_TRUE(watching());
  EXPECT_EQ(label->text().toStdString(), "Watching INBOX");
  EXPECT_FALSE(label->isHidden());

  // No events are run between the switch and the checks, so the status has to be cleared, and the
  // window told, before set returns.
  state.ckActive.set(false);
  EXPECT_EQ(label->text().toStdString(), "");
  EXPECT_TRUE(label->isHidden());

  // A window made while the watch is up shows it from the start.
  state.ckActive.set(true);
  ASSERT_TRUE(watching());
  // This window is not handed to setFace, so its label can get the text only from the state as the
  // window is built.
  MainWindow later(state);
  EXPECT_EQ(later.findChild<QLabel*>("lblWatchStatus")->text().toStdString(), "Watching INBOX");
  // The state belongs to the fixture and outlives both windows, so its pointer is taken back
  // before window is destroyed at the end of the test.
  state.setFace(nullptr);
}

TEST_F(WatchStatusTest, TheSettingsPageShowsTheWatchedFolderWhileTheWatchIsUp) {
  WebInterface web(state);
  state.web.begin();
  const std::string path = "/config.htm?s=" + state.web.sessionId;
  const WebRequest request = webRequestMake(path, "GET " + path + " HTTP/1.1\r\n\r\n", "127.0.0.1", true);
  // Fetches the page anew at each call and gives the position of the status element, npos when the
  // page has none.
  auto shown = [&] { return testing::gateAnswer(web.gate, request)->body.find("id=\"watch-status\""); };
  ImapWatch watch(state, std::chrono::milliseconds(50));
  EXPECT_EQ(shown(), std::string::npos) << "not watching while the Active switch is off";

  state.ckActive.set(true);
  ASSERT_TRUE(watching());
  EXPECT_NE(testing::gateAnswer(web.gate, request)->body.find(
                "IMAP folder to filter <span class=\"hint\" id=\"watch-status\">Watching INBOX</span></label>"),
            std::string::npos);

  state.ckActive.set(false);
  EXPECT_EQ(shown(), std::string::npos);
}

}  // namespace
}  // namespace grelvane
