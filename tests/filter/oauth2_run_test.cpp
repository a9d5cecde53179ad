// Filter runs and restores that log on with OAuth2 tokens: the rig's authorization server and the mail servers
// that take only XOAUTH2, through the real mail client and the stored sign-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QThread>
#include <algorithm>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/settings_update.h"
#include "filter/mail_filter.h"
#include "filter/spam_restore.h"
#include "mail/mail_client.h"
#include "oauth/oauth2_tokens.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/loopback_socket.h"
#include "support/mail_rig.h"
#include "support/oauth2_rig.h"
#include "support/temp_program.h"
#include "support/token_mail_servers.h"

namespace grelvane {
namespace {

using testing::MailRig;
using Lines = std::vector<std::string>;

class OAuth2RunTest : public testing::OAuth2RigTest {
 protected:
  void SetUp() override {
    OAuth2RigTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    AppState& state = program.state();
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
  constexpr int kLifetime = 303;  // just over the 5 minutes within which a token is refreshed
  oauth2().configure(client.id, {.accessLifetime = kLifetime});
  signIn(kLifetime);
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 0 msgs. 0 spam.");
  const int before = refreshes();

  oauth2().expireAccessTokens(client.id);
  QThread::msleep(3200);  // the held token is now within 5 minutes of its end
  deliverSpamAndAFriend();
  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(refreshes(), before + 1);
}

TEST_F(OAuth2RunTest, AnAccessTokenTheServerRefusesBeforeItsEndIsNotOfferedAgain) {
  const testing::OAuth2Tokens minted = signIn(3600);
  oauth2().revokeAccessToken(minted.accessToken);
  deliverSpamAndAFriend();
  run();
  EXPECT_EQ(logged().back().rfind("**Cannot log onto POP3 server.", 0), 0u) << logged().back();
  EXPECT_EQ(refreshes(), 0);

  run();
  EXPECT_EQ(logged().back(), "Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(OAuth2RunTest, ARevokedSignInEndsTheRunAsAFailedLogOnWithoutAPassword) {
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
  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  EXPECT_NE(rig().serverMessages(user)[0].text.find("Subject: restored"), std::string::npos);
  EXPECT_EQ(logged().back(), "Restore msg from Joe <joe@spam.example> to InBox");
}

// A scripted POP3 server that takes any token over TLS and records every line: once the settings move POP3 there,
// neither the update's log-on test nor a run sends it the token of the sign-in made with the rig's server; nothing
// even connects to it. A fresh sign-in binds to it, and then it gets the token.
TEST_F(OAuth2RunTest, AMovedPop3ServerGetsNoTokenUntilANewSignIn) {
  testing::FakeTls::get();
  AppState& state = program.state();
  signIn(3600);
  run();
  ASSERT_EQ(logged().back(), "Mail filtered: 0 msgs. 0 spam.");
  {
    testing::ScriptServer moved(testing::pop3Script({}));
    SettingsForm form;
    form.POP_SERVER = moved.address();
    std::optional<SettingsUpdateResult> result;
    settingsUpdate(state, form, [&](const SettingsUpdateResult& ended) { result = ended; });
    ASSERT_TRUE(testing::runEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->signInAlerts, Lines{"The new POP3 server needs a new OAuth2 sign-in."});
    EXPECT_TRUE(result->logonFailures.empty()) << "no test was run with the sign-in";
    run();
    const Lines lines = logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("sign in again from the settings to log on there") != std::string::npos;
    }));
    EXPECT_TRUE(moved.received().empty());
    // Releases the script's wait for a client, which neither the update nor the run has been.
    ::close(testing::connectToLoopback(static_cast<uint16_t>(std::stoi(moved.address().substr(10)))));
  }
  testing::ScriptServer fresh(testing::pop3Script({}));
  state.settings.POP_SERVER = fresh.address();
  const testing::OAuth2Tokens minted = signIn(3600);
  run();
  EXPECT_TRUE(fresh.receivedStartingWith(
      "AUTH XOAUTH2 " + testing::base64Of("user=" + user.name + "\x01" + "auth=Bearer " + minted.accessToken +
                                          "\x01\x01")));
}

}  // namespace
}  // namespace grelvane
