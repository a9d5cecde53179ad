// Filter runs and restores that log on with OAuth2 tokens: the rig's authorization server and the mail servers
// that take only XOAUTH2, through the real mail client and the stored sign-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <algorithm>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/mail_filter.h"
#include "filter/spam_restore.h"
#include "mail/mail_client.h"
#include "oauth/oauth2_tokens.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/oauth2_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

// Fixture whose `SetUp` points the stored settings at the rig's token-only servers. A test stores
// a sign-in with `signIn`, delivers mail, calls `run` once or twice, then judges the outcome by
// the log, the messages left on the server and the count of refresh grants.
class OAuth2RunTest : public testing::OAuth2RigTest {
 protected:
  void SetUp() override {
    OAuth2RigTest::SetUp();
    // A skip or fatal failure in the base `SetUp` only returns from that function, so without this
    // check the lines below would go on without a working rig.
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    AppState& state = program.state();
    // Test mode would leave the spam on the server, and these tests count what was removed.
    state.ckTestMode.set(false);
    Settings& s = state.settings;
    s.POP_SERVER = oauth2().popServer();
    s.POP_ACCOUNT = user.name;
    s.POP_PASSWORD = user.password;  // there, and never sent
    s.OAUTH2_PROVIDER = "custom";
    s.OAUTH2_CLIENT_ID = client.id;
    s.OAUTH2_TOKEN_URL = oauth2().tokenUrl();
    s.OAUTH2_AUTHORIZE_URL = oauth2().authorizeUrl();
  }
  testing::OAuth2Tokens signIn(int accessLifetime) {
    // The same lifetime goes to the server and into the stored sign-in, so both agree on when the
    // token ends.
    const testing::OAuth2Tokens minted = oauth2().mint(user.name, client.id, accessLifetime);
    EXPECT_TRUE(program.state().oauth2Tokens.storeSignIn(program.state().settings,
                                                         {minted.accessToken, accessLifetime, minted.refreshToken}));
    return minted;
  }
  void run() { mailFilter(filterRunScope(program.state())); }
  Lines logged() { return testing::loggedMessages(program.state().log); }
  int refreshes() const { return oauth2().counters(client.id).grant("refresh_token"); }
  void deliverSpamAndAFriend() {
    rig().deliver(user, {MailRig::withCrLf(MailRig::messageText("Ann <ann@friend.example>", "hello")),
                         MailRig::withCrLf(MailRig::messageText("s@junk.example", "offer"))});
  }

  testing::TempProgramFolder program;
};

TEST_F(OAuth2RunTest, ARunLogsOnWithTheTokenOfTheSignInAndRemovesSpam) {
  signIn(3600);
  deliverSpamAndAFriend();
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(rig().serverUidls(user).size(), 1u);
  EXPECT_EQ(refreshes(), 0) << "the sign-in's own access token serves";
}

TEST_F(OAuth2RunTest, AnAccessTokenThatEndsBetweenTwoRunsIsRefreshedOnce) {
  // 303 s leaves 3 s before the 300 s mark; the 3200 ms sleep below crosses it.
  constexpr int kLifetime = 303;  // just over the 5 minutes within which a token is refreshed
  oauth2().configure(client.id, {.accessLifetime = kLifetime});
  signIn(kLifetime);
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 0 msgs. 0 spam.");
  // Taken as a baseline rather than assumed zero: a first run that starts over 3 s after the
  // sign-in may refresh already.
  const int before = refreshes();

  // From here the old token fails at the server, so a successful log-on proves that a new one was
  // used.
  oauth2().expireAccessTokens(client.id);
  QThread::msleep(3200);  // the held token is now within 5 minutes of its end
  deliverSpamAndAFriend();
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(refreshes(), before + 1);
}

TEST_F(OAuth2RunTest, AnAccessTokenTheServerRefusesBeforeItsEndIsNotOfferedAgain) {
  const testing::OAuth2Tokens minted = signIn(3600);
  // The stored sign-in still shows nearly an hour left, so the first run offers the token and
  // learns of the refusal only from the server.
  oauth2().revokeAccessToken(minted.accessToken);
  deliverSpamAndAFriend();
  run();
  EXPECT_EQ(logged().back().rfind("**Cannot log onto POP3 server.", 0), 0u) << logged().back();
  EXPECT_EQ(refreshes(), 0);

  // Nothing is delivered again: the failed run removed nothing, so both messages still wait.
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(OAuth2RunTest, ARevokedSignInEndsTheRunAsAFailedLogOnWithoutAPassword) {
  // 60 s is already inside the 5 minutes, and the refresh token is revoked before the first run.
  signIn(60);  // the run must refresh
  oauth2().revokeRefreshTokens(client.id);
  deliverSpamAndAFriend();
  run();
  run();
  const Lines lines = logged();
  const auto saying = [&lines](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(saying("sign in again"), 1) << "said once, not at every run";
  EXPECT_EQ(saying("**Cannot log onto POP3 server."), 2);
  EXPECT_EQ(saying(user.password), 0);
  EXPECT_EQ(rig().serverUidls(user).size(), 2u);

  // This local hides the fixture's `client`. It shows that the settings' passwords never reach the
  // mail client, which carries an access token source instead.
  const auto client = mailClientFor(program.state().settings, 10, program.state().mailServices);
  EXPECT_TRUE(client->popPassword.empty() && client->smtpPassword.empty());
  EXPECT_TRUE(client->accessToken);
}

TEST_F(OAuth2RunTest, ARestoreGoesOutThroughTheTokenOnlySmtpPort) {
  Settings& s = program.state().settings;
  s.EMAIL_ADDRESS = user.address;
  s.SMTP_SERVER = oauth2().smtpServer();
  s.SMTP_USER = user.name;
  s.SMTP_PASSWORD = user.password;
  signIn(3600);
  program.write("spam/0001.txt", "From: Joe <joe@spam.example>\r\nTo: " + user.address +
                                     "\r\nSubject: restored\r\n\r\nBody.\r\n");
  AppState& state = program.state();
  spamRestore(program.path("spam/0001.txt"),
              BatchContext{state.settings, state.folder, state.log, 10, nullptr, state.mailServices});
  // Delivery may finish after the restore returns, hence the wait; it is an ASSERT because the
  // next line indexes the first message.
  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  EXPECT_NE(rig().serverMessages(user)[0].text.find("Subject: restored"), std::string::npos);
  EXPECT_EQ(logged().back(), "Restore msg from Joe <joe@spam.example> to InBox");
}

}  // namespace
}  // namespace grelvane
