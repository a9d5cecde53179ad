// The program's one-click verdict routes against the rig: the work on the mail worker, the answer a redirect back to
// the box page with the banner, the test mode of the window's switch as it is when the click comes in.
#include <gtest/gtest.h>

#include <QDir>

#include "app/app_state.h"
#include "app/web_interface.h"
#include "support/gate_answer.h"
#include "support/mail_rig.h"
#include "support/recording_notice.h"
#include "support/rig_settings.h"
#include "support/temp_program.h"
#include "web/markup.h"

namespace grelvane {
namespace {

using testing::MailRig;

class VerdictRoutesTest : public testing::MailRigTest {
 protected:
  void SetUp() override {
    MailRigTest::SetUp();
    // The base SetUp can skip or fail, and gtest then returns from that function only. Without
    // this check the lines below would go on to use rig() and user.
    if (IsSkipped() || HasFatalFailure()) return;
    AppState& state = program.state();
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    testing::useRigMailbox(state.settings, rig(), user);
    state.web.begin();
  }
  std::string post(const std::string& route, const std::string& body) {
    // The session id is read at each call, so post and redirectTo must come after the
    // state.web.begin() in SetUp.
    const std::string path = "/" + route + "?s=" + program.state().web.sessionId;
    return testing::gateAnswer(web.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + body,
                                                        "127.0.0.1", true))
        ->body;
  }
  std::string redirectTo(const std::string& page, const std::string& banner) {
    // queryValue escapes the banner for the address: "Moved to the SpamBox" is looked for as
    // "Moved%20to%20the%20SpamBox".
    return "window.location='" + page + "?s=" + program.state().web.sessionId + "&note=" + markup::queryValue(banner) +
           "'";
  }

  // Members are built in this order and destroyed in reverse. web takes program.state() in its
  // initialiser, so program has to stand before it.
  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
  WebInterface web{program.state()};
};

TEST_F(VerdictRoutesTest, EachAnswersWithTheBoxPageAndItsBanner) {
  program.write("spam/s 1.txt", MailRig::withCrLf(MailRig::messageText("ann@example.org", "Invoice")) + "\r\n");
  // In the form body the plus sign stands for the space in the file name "s 1.txt".
  EXPECT_NE(post("notspam.cgi", "fn=s+1.txt&END=1")
                .find(redirectTo("displayspambox.htm", "Restored to " + user.address +
                                                           ": 'Invoice' from ann@example.org; ann@example.org added "
                                                           "to the FriendList")),
            std::string::npos);
  EXPECT_FALSE(program.exists("spam/s 1.txt"));

  // The restored mail is the message that the isspam route works on next. Without the wait the
  // UIDL list could still be empty, and at(0) would throw.
  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  const std::string uidl = rig().serverUidls(user).at(0);
  ASSERT_TRUE(program.state().ckTestMode.isOn());
  const std::string copied = "Copied to the SpamBox: 'Invoice' from ann@example.org; test mode is on, so it stays "
                             "on the server; ann@example.org added to the EnemyList";
  EXPECT_NE(post("isspam.cgi", "uidl=" + uidl + "&END=1").find(redirectTo("displayinbox.htm", copied)),
            std::string::npos);
  EXPECT_EQ(rig().serverUidls(user).size(), 1u);

  // The same UIDL is posted again with only the switch changed, so the different outcome, one
  // message left on the server before and none now, is down to test mode.
  program.state().ckTestMode.set(false);
  EXPECT_NE(post("isspam.cgi", "uidl=" + uidl + "&END=1").find("note=Moved%20to%20the%20SpamBox"), std::string::npos);
  EXPECT_TRUE(rig().serverUidls(user).empty());
  EXPECT_TRUE(program.exists("spam/" + uidl + ".txt"));
}

}  // namespace
}  // namespace grelvane
