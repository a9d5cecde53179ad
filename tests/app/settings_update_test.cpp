#include "app/settings_update.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <optional>

#include "app/app_state.h"
#include "app/control_server.h"
#include "platform/worker_thread.h"
#include "support/event_wait.h"
#include "support/loopback_socket.h"
#include "support/oauth2_rig.h"
#include "support/recording_notice.h"
#include "support/script_server.h"
#include "support/temp_program.h"
#include "support/token_mail_servers.h"

namespace grelvane {
namespace {

class SettingsUpdateTest : public ::testing::Test {
 protected:
  SettingsUpdateTest() {
    state.settings.POP_SERVER = "pop.test";
    state.settings.SMTP_SERVER = "smtp.test";
    tests.pop = [this](MailClient& client) { return logon("pop " + client.popServer, popAnswers); };
    tests.smtp = [this](MailClient& client) { return logon("smtp " + client.smtpServer, smtpAnswers); };
  }

  // A log-on test notes what it tried, whether the settings file was in place by then and where it ran.
  bool logon(const std::string& what, bool answer) {
    // The notes are compared whole, so "pop pop.test after the save" also proves that the settings
    // file existed first and that the test ran off the event loop; either slip would change the
    // text and fail the comparison.
    attempts.push_back(what + (program.exists("Grelvane.ini") ? " after the save" : " before any save") +
                       (platform::onEventLoopThread() ? " on the event loop" : ""));
    return answer;
  }

  // The outcome, once the update has ended.
  SettingsUpdateResult update(const SettingsForm& form, const std::function<void()>& beforeTests = {}) {
    std::optional<SettingsUpdateResult> result;
    settingsUpdate(state, form, [&](const SettingsUpdateResult& ended) { result = ended; }, tests, beforeTests);
    // This value stays behind after the call, so a test that updates more than once must name the
    // POP server again, in the form or in the state.
    state.settings.POP_SERVER = "changed.after.the.start";  // the tests use the settings as saved
    EXPECT_TRUE(testing::runEventsUntil([&] { return result.has_value(); }));
    // If the wait times out, the expectation above has already failed; the empty result lets the
    // test go on without reading an optional that holds nothing.
    return result.value_or(SettingsUpdateResult{});
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  // Refers to an object inside the program folder, so the folder has to be declared before it.
  AppState& state = program.state();
  testing::RecordingNotice notice;
  LogonTests tests;
  std::vector<std::string> attempts;  // written by the log-on tests, read once the update has ended
  // Read at the moment a log-on test runs, because the lambdas capture the fixture and not the
  // values; a test may set them any time before it calls update.
  bool popAnswers = true, smtpAnswers = true;
};

TEST_F(SettingsUpdateTest, SavesTheFormAndItsSwitchesThenTestsBothServers) {
  state.ckActive.set(true);
  SettingsForm form;
  form.POP_SERVER = "pop.other";
  form.CHECK_MIN = "45";
  form.active = false;
  form.testMode = false;
  popAnswers = false;
  const auto result = update(form, [this] { attempts.push_back("before the tests"); });
  EXPECT_TRUE(result.refusal.empty());
  EXPECT_EQ(result.logonFailures, std::vector<std::string>{"Cannot log onto POP3 Server!"});
  EXPECT_EQ(attempts, (std::vector<std::string>{"before the tests", "pop pop.other after the save",
                                                "smtp smtp.test after the save"}));
  EXPECT_EQ(notice.events, std::vector<std::string>{"beep"});
  EXPECT_FALSE(state.ckActive.isOn());
  EXPECT_FALSE(state.ckTestMode.isOn());
  const std::string file = program.read("Grelvane.ini");
  for (const char* line : {"POP_SERVER=pop.other\r\n", "CHECK_MIN=45\r\n", "ACTIVATE_START=FALSE\r\n",
                           "TEST_MODE=FALSE\r\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line;
  EXPECT_TRUE(result.fileWritten);
}

// The form holds for the run and the servers are tested, but the outcome says the file did not take it.
TEST_F(SettingsUpdateTest, ASettingsFileThatCannotBeWrittenIsNoSave) {
  QDir().mkpath(QString::fromStdString(program.path("Grelvane.ini")));  // in the way even for root
  SettingsForm form;
  form.CHECK_MIN = "45";
  const auto result = update(form);
  EXPECT_TRUE(result.refusal.empty());
  EXPECT_FALSE(result.fileWritten);
  EXPECT_EQ(state.settings.CHECK_MIN, 45);
  EXPECT_EQ(attempts.size(), 2u);
}

TEST_F(SettingsUpdateTest, TestsOnlyTheServersThatAreSetAndReportsEachFailureInOrder) {
  struct Case {
    const char *popServer, *smtpServer;
    bool popOk, smtpOk;
    std::vector<std::string> failures;
  } cases[] = {
      {"pop.test", "smtp.test", true, true, {}},
      {"pop.test", "smtp.test", false, false, {"Cannot log onto POP3 Server!", "Cannot log onto SMTP Server!"}},
      {"", "smtp.test", false, false, {"Cannot log onto SMTP Server!"}},
      {"pop.test", "", false, false, {"Cannot log onto POP3 Server!"}},
      {"", "", false, false, {}},
  };
  // Where a server is empty its answer is still set to fail, so the missing failure can only come
  // from the test being skipped.
  for (const Case& c : cases) {
    SettingsForm form;
    form.POP_SERVER = c.popServer;
    form.SMTP_SERVER = c.smtpServer;
    popAnswers = c.popOk;
    smtpAnswers = c.smtpOk;
    // The notice outlives the cases. Without this the third case would count three beeps, two of
    // them from the second, where one is expected.
    notice.events.clear();
    EXPECT_EQ(update(form).logonFailures, c.failures) << c.popServer << "/" << c.smtpServer;
    EXPECT_EQ(std::count(notice.events.begin(), notice.events.end(), "beep"), static_cast<long>(c.failures.size()));
  }
}

// The listener binds once: a changed port is saved for the next start, and until then every view of the web
// address names the port really in use.
TEST_F(SettingsUpdateTest, APortChangeWaitsForTheNextStart) {
  state.settings.HTTP_PORT_CFG = "7000";
  // The configured, bound and requested ports all differ (7000, 7003, 8123), so an address built
  // from the wrong one shows up at once.
  state.settings.listenPort = state.boundPort = 7003;  // 7000 was taken at the start
  SettingsForm form;
  form.HTTP_PORT_CFG = "8123";
  EXPECT_TRUE(update(form).refusal.empty());
  EXPECT_NE(program.read("Grelvane.ini").find("HTTP_PORT_CFG=8123\r\n"), std::string::npos);
  EXPECT_EQ(state.settings.listenPort, 7003);
  EXPECT_EQ(state.webAddress(), "http://127.0.0.1:7003");
  EXPECT_NE(ControlServer::statusText(state).find("Web interface: http://127.0.0.1:7003\n"), std::string::npos);
}

// A stored password goes only to the server it was entered for: a moved server without a new one drops it, keeps
// the move, skips that server's test and says so.
TEST_F(SettingsUpdateTest, AMovedServerWithoutANewPasswordDropsTheStoredOne) {
  const char* kPopAlert = "The POP3 password must be entered again for the new server.";
  struct Case {
    const char* server;
    // Empty when the form carries no password at all. A text of asterisks counts as no new
    // password too, so both kinds of row expect the same outcome for the same server.
    std::optional<std::string> typedPassword;
    const char* storedAfter;
    bool dropped;
  } cases[] = {
      {"pop.other", std::nullopt, "", true},
      {"pop.other", "********", "", true},
      {"pop.test:995", std::nullopt, "", true},
      {"pop.other", "new secret", "new secret", false},
      {"pop.test", std::nullopt, "old secret", false},
      {"pop.test", "********", "old secret", false},
      {"POP.Test", std::nullopt, "old secret", false},
      {"pop.test:110", "********", "old secret", false},
  };
  // The rows fix what counts as a move. Another host or another port does: pop.test to
  // pop.test:995 drops the password. A difference in letter case does not, nor does spelling out
  // port 110, so POP.Test and pop.test:110 keep it.
  for (const Case& c : cases) {
    // Set again for each row, since the row before has changed both the server and, in some cases,
    // the password.
    state.settings.POP_SERVER = "pop.test";
    state.settings.POP_PASSWORD = "old secret";
    attempts.clear();
    SettingsForm form;
    form.POP_SERVER = c.server;
    form.POP_PASSWORD = c.typedPassword;
    // With no SMTP server its test is skipped, so whether the list of attempts is empty depends on
    // the POP3 test alone.
    form.SMTP_SERVER = "";
    const auto result = update(form);
    const std::string what = std::string(c.server) + " / " + c.typedPassword.value_or("(left out)");
    EXPECT_EQ(state.settings.POP_PASSWORD, c.storedAfter) << what;
    // The server is saved exactly as typed, also when its password was dropped.
    EXPECT_NE(program.read("Grelvane.ini").find("POP_SERVER=" + std::string(c.server) + "\r\n"), std::string::npos)
        << what;
    EXPECT_EQ(result.passwordAlerts, c.dropped ? std::vector<std::string>{kPopAlert} : std::vector<std::string>{})
        << what;
    EXPECT_EQ(attempts.empty(), c.dropped) << what;
  }
}

// Over IMAP the log-on test goes to the IMAP server, and the password follows that server: moved, or the protocol
// switched, without a new password, the stored one is dropped, and the alert names the protocol of the new server.
TEST_F(SettingsUpdateTest, OverImapTheTestAndThePasswordFollowTheImapServer) {
  tests.pop = [this](MailClient& client) {
    return logon(std::string(client.mailProtocol()) + " " + (client.imap ? client.imapServer : client.popServer),
                 popAnswers);
  };
  const std::vector<std::string> kImapAlert{"The IMAP password must be entered again for the new server."};
  const std::vector<std::string> kPopAlert{"The POP3 password must be entered again for the new server."};
  struct Case {
    const char *protocol, *imapServer;
    bool dropped;
    std::vector<std::string> attempts, alerts;
  } cases[] = {
      {"IMAP", "imap.test", false, {"IMAP imap.test after the save"}, {}},
      {"IMAP", "IMAP.test:143", false, {"IMAP IMAP.test:143 after the save"}, {}},
      {"IMAP", "imap.other", true, {}, kImapAlert},
      {"POP3", "imap.other", true, {}, kPopAlert},  // back to POP3: the password was last for the IMAP server
  };
  state.settings.MAIL_PROTOCOL = "IMAP";
  for (const Case& c : cases) {
    state.settings.IMAP_SERVER = "imap.test";
    state.settings.POP_PASSWORD = "old secret";
    attempts.clear();
    popAnswers = false;
    SettingsForm form;
    form.MAIL_PROTOCOL = c.protocol;
    form.IMAP_SERVER = c.imapServer;
    form.SMTP_SERVER = "";
    const auto result = update(form);
    EXPECT_EQ(state.settings.POP_PASSWORD.empty(), c.dropped) << c.protocol << " " << c.imapServer;
    EXPECT_EQ(attempts, c.attempts) << c.protocol << " " << c.imapServer;
    EXPECT_EQ(result.passwordAlerts, c.alerts) << c.protocol << " " << c.imapServer;
    if (!c.dropped) {
      EXPECT_EQ(result.logonFailures, std::vector<std::string>{"Cannot log onto IMAP Server!"});
    }
    state.settings.MAIL_PROTOCOL = "IMAP";
  }
}

TEST_F(SettingsUpdateTest, TheSmtpPasswordFollowsItsServerToo) {
  state.settings.SMTP_PASSWORD = "smtp secret";
  SettingsForm form;
  form.SMTP_SERVER = "smtp.other:25";
  // Three asterisks here and eight in the POP3 cases: the length of the mask makes no difference.
  form.SMTP_PASSWORD = "***";
  const auto result = update(form);
  EXPECT_EQ(result.passwordAlerts,
            std::vector<std::string>{"The SMTP password must be entered again for the new server."});
  EXPECT_TRUE(state.settings.SMTP_PASSWORD.empty());
  // Only the moved server's test is left out; the POP3 one still runs.
  EXPECT_EQ(attempts, std::vector<std::string>{"pop pop.test after the save"});
}

// A stored OAuth2 sign-in stays with the servers it was made with: a form that moves one says that it needs a new
// sign-in, naming the mailbox's server by its protocol, and skips its test, while the other server is tested as ever.
TEST_F(SettingsUpdateTest, AMovedServerLeavesTheSignInBehindAndSaysSo) {
  const std::string kPopAlert = "The new POP3 server needs a new OAuth2 sign-in.";
  const std::string kImapAlert = "The new IMAP server needs a new OAuth2 sign-in.";
  const std::string kSmtpAlert = "The new SMTP server needs a new OAuth2 sign-in.";
  struct Case {
    const char *protocolBefore, *protocol, *mailServer, *smtpServer;
    std::vector<std::string> alerts, attempts;
  } cases[] = {
      {"POP3", "POP3", "pop.other", "smtp.test", {kPopAlert}, {"smtp smtp.test after the save"}},
      {"POP3", "POP3", "pop.test", "smtp.test:2525", {kSmtpAlert}, {"pop pop.test after the save"}},
      {"POP3", "POP3", "pop.other", "smtp.other", {kPopAlert, kSmtpAlert}, {}},
      {"POP3", "POP3", "POP.test:110", "smtp.test", {},
       {"pop POP.test:110 after the save", "smtp smtp.test after the save"}},
      {"IMAP", "IMAP", "imap.other", "smtp.test", {kImapAlert}, {"smtp smtp.test after the save"}},
      // The sign-in went to the POP3 server; the IMAP one is another.
      {"POP3", "IMAP", "imap.test", "smtp.test", {kImapAlert}, {"smtp smtp.test after the save"}},
  };
  for (const Case& c : cases) {
    Settings& s = state.settings;
    s.MAIL_PROTOCOL = c.protocolBefore;
    s.POP_SERVER = "pop.test";
    s.IMAP_SERVER = "imap.test";
    s.SMTP_SERVER = "smtp.test";
    s.POP_ACCOUNT = s.SMTP_USER = "alice";
    s.OAUTH2_PROVIDER = "microsoft";
    s.OAUTH2_CLIENT_ID = "grelvane-client";
    ASSERT_TRUE(state.oauth2Tokens.storeSignIn(s, {"access-token", 3600, "refresh-token"}));
    attempts.clear();
    const bool imap = std::string(c.protocol) == "IMAP";
    SettingsForm form;
    form.MAIL_PROTOCOL = c.protocol;
    (imap ? form.IMAP_SERVER : form.POP_SERVER) = c.mailServer;
    form.SMTP_SERVER = c.smtpServer;
    const auto result = update(form);
    const std::string what = std::string(c.protocolBefore) + " to " + c.protocol + " " + c.mailServer + " / " +
                             c.smtpServer;
    EXPECT_EQ(result.signInAlerts, c.alerts) << what;
    EXPECT_TRUE(result.passwordAlerts.empty()) << what;
    EXPECT_EQ(attempts, c.attempts) << what;
    EXPECT_NE(program.read("Grelvane.ini").find((imap ? "IMAP_SERVER=" : "POP_SERVER=") + std::string(c.mailServer) +
                                                "\r\n"),
              std::string::npos)
        << what << ": the move is kept";
  }
}

// With the real log-on test: the server named in the update never hears the old password.
TEST(SettingsUpdateLogon, TheNewServerReceivesNoPassword) {
  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  AppState& state = program.state();
  testing::RecordingNotice notice;
  state.settings.POP_SERVER = "pop.test";
  state.settings.POP_ACCOUNT = "alice";
  state.settings.POP_PASSWORD = "old secret";
  state.settings.ALLOW_PLAIN_TEXT = true;
  // Agrees to every command and offers USER, so a client that tried to log on would get as far as
  // sending its password. That gives weight to the checks below that neither USER nor PASS
  // arrived.
  testing::ScriptServer server([](testing::ScriptServer::Peer& peer) {
    peer.send("+OK ready\r\n");
    while (const auto line = peer.readLine())
      peer.send(line->rfind("CAPA", 0) == 0 ? "+OK\r\nUSER\r\n.\r\n" : "+OK\r\n");
  });
  SettingsForm form;
  form.POP_SERVER = server.address();
  form.POP_PASSWORD = "********";
  std::optional<SettingsUpdateResult> result;
  // No log-on tests are passed, so the default ones are used.
  settingsUpdate(state, form, [&](const SettingsUpdateResult& ended) { result = ended; });
  ASSERT_TRUE(testing::runEventsUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->passwordAlerts,
            std::vector<std::string>{"The POP3 password must be entered again for the new server."});
  // Releases the script's wait for a client, which the update must not have been.
  ::close(testing::connectToLoopback(static_cast<uint16_t>(std::stoi(server.address().substr(10)))));
  EXPECT_FALSE(server.receivedStartingWith("USER"));
  EXPECT_FALSE(server.receivedStartingWith("PASS"));
}

// The update's log-on tests with a sign-in made with the rig's token servers (Dovecot and Postfix that take only
// tokens), then with a server moved to a scripted one that would take any token over TLS and records every line.
class SettingsUpdateSignInTest : public testing::OAuth2RigTest {
 protected:
  void SetUp() override {
    OAuth2RigTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::FakeTls::get();
    useRigServers();
  }
  void useRigServers() {
    Settings& s = state.settings;
    s.POP_SERVER = oauth2().popServer();
    s.SMTP_SERVER = oauth2().smtpServer();
    s.POP_ACCOUNT = s.SMTP_USER = user.name;
    s.OAUTH2_PROVIDER = "custom";
    s.OAUTH2_CLIENT_ID = client.id;
    s.OAUTH2_TOKEN_URL = oauth2().tokenUrl();
    s.OAUTH2_AUTHORIZE_URL = oauth2().authorizeUrl();
  }
  std::string signIn() {
    const testing::OAuth2Tokens minted = oauth2().mint(user.name, client.id);
    EXPECT_TRUE(state.oauth2Tokens.storeSignIn(state.settings, {minted.accessToken, 3600, minted.refreshToken}));
    return minted.accessToken;
  }
  SettingsUpdateResult update(const SettingsForm& form) {
    std::optional<SettingsUpdateResult> result;
    settingsUpdate(state, form, [&](const SettingsUpdateResult& ended) { result = ended; });
    EXPECT_TRUE(testing::runEventsUntil([&] { return result.has_value(); }, 60000));
    return result.value_or(SettingsUpdateResult{});
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  AppState& state = program.state();
  testing::RecordingNotice notice;
};

// The moved server hears nothing, neither from the update that moved it nor from the next one, whose log-on test
// finds no token for it; a fresh sign-in binds to it, and then the token goes there.
TEST_F(SettingsUpdateSignInTest, AMovedServerGetsNoTokenUntilANewSignIn) {
  struct Case {
    const char* protocol;
    std::optional<std::string> SettingsForm::*server;
    testing::FakeServer::Script (*script)(const testing::TokenServer&);
  } cases[] = {{"POP3", &SettingsForm::POP_SERVER, testing::pop3Script},
               {"SMTP", &SettingsForm::SMTP_SERVER, testing::smtpScript}};
  for (const Case& c : cases) {
    useRigServers();
    signIn();
    EXPECT_TRUE(update({}).logonFailures.empty()) << c.protocol << ": the rig's token servers take the sign-in";
    const std::string failure = "Cannot log onto " + std::string(c.protocol) + " Server!";
    {
      testing::ScriptServer moved(c.script({}));
      SettingsForm form;
      form.*c.server = moved.address();
      const SettingsUpdateResult first = update(form);
      EXPECT_EQ(first.signInAlerts,
                std::vector<std::string>{"The new " + std::string(c.protocol) + " server needs a new OAuth2 sign-in."});
      EXPECT_TRUE(first.logonFailures.empty()) << c.protocol;
      EXPECT_EQ(update({}).logonFailures, std::vector<std::string>{failure});
      EXPECT_TRUE(moved.received().empty()) << c.protocol;
      // Releases the script's wait for a client, which neither update has been.
      ::close(testing::connectToLoopback(static_cast<uint16_t>(std::stoi(moved.address().substr(10)))));
    }
    testing::ScriptServer fresh(c.script({}));
    SettingsForm form;
    form.*c.server = fresh.address();
    update(form);
    const std::string token = signIn();
    EXPECT_TRUE(update({}).logonFailures.empty()) << c.protocol;
    EXPECT_TRUE(fresh.receivedStartingWith("AUTH XOAUTH2 " +
                                           testing::base64Of("user=" + user.name + "\x01" + "auth=Bearer " + token +
                                                             "\x01\x01")))
        << c.protocol;
  }
}

TEST_F(SettingsUpdateTest, ARefusedFormStoresSavesAndTestsNothing) {
  SettingsForm form;
  form.HTTP_PORT_CFG = "web";
  // This value and the switch are valid by themselves; the checks that they stay unchanged show
  // that one bad field refuses the whole form.
  form.CHECK_MIN = "45";
  form.active = true;
  bool beforeTests = false;
  const auto result = update(form, [&] { beforeTests = true; });
  EXPECT_EQ(result.refusal, "HTTP Port must be a whole number.");
  EXPECT_TRUE(result.logonFailures.empty());
  EXPECT_FALSE(beforeTests);
  EXPECT_TRUE(attempts.empty());
  EXPECT_TRUE(notice.events.empty());
  EXPECT_FALSE(state.ckActive.isOn());
  EXPECT_EQ(state.settings.CHECK_MIN, 30);
  // The folder starts without a settings file, so its absence shows that nothing was saved.
  EXPECT_FALSE(program.exists("Grelvane.ini"));
}

}  // namespace
}  // namespace grelvane
