#include "app/first_run.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "app/app_state.h"
#include "app/web_interface.h"
#include "platform/data_protection.h"
#include "support/file_size_limit.h"
#include "support/gate_answer.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"
#include "web/markup.h"

namespace grelvane {
namespace {

// A first run against the rig's Dovecot: the set-up form through the program's own web interface.
class FirstRun : public testing::MailRigTest {
 protected:
  AppState& state() { return program.state(); }

  HttpAnswer send(const std::string& path, const std::string& body, bool fromLoopback = true,
                  const std::string& headers = "") {
    const std::string method = body.empty() ? "GET " : "POST ";
    const std::string text = method + path + " HTTP/1.1\r\n" + headers + "\r\n" + body;
    return testing::gateAnswer(web.gate, webRequestMake(path, text, fromLoopback ? "127.0.0.1" : "10.1.2.3",
                                                          fromLoopback))
        .value_or(HttpAnswer{});
  }
  // The form as a browser sends it, the password given.
  std::string form(const std::string& password, const std::string& address = "me%40test.local") {
    return "POP_SERVER=" + markup::queryValue(rig().popServer()) + "&POP_ACCOUNT=" + user.name +
           "&POP_PASSWORD=" + password + "&EMAIL_ADDRESS=" + address + "&SMTP_SERVER=&END=1";
  }

  testing::TempProgramFolder program;
  WebInterface web{state()};
};

TEST_F(FirstRun, ThisMachineGetsTheFormAndAWorkingLogOnSavesTheSettingsAndLogsIn) {
  EXPECT_TRUE(setupNeeded(state()));
  EXPECT_NE(send("/", "").body.find("action=\"setup.cgi\""), std::string::npos);
  const HttpAnswer answer = send("/setup.cgi", form(user.password));
  ASSERT_FALSE(state().web.sessionId.empty());
  EXPECT_NE(answer.body.find("displayspambox.htm?s=" + state().web.sessionId + "&note=Set%20up%20for%20"),
            std::string::npos)
      << answer.body;
  EXPECT_FALSE(setupNeeded(state()));
  EXPECT_EQ(state().settings.POP_ACCOUNT, user.name);
  EXPECT_EQ(state().settings.EMAIL_ADDRESS, "me@test.local");
  const std::string saved = program.read("Grelvane.ini");
  EXPECT_NE(saved.find("POP_ACCOUNT=" + user.name + "\r\n"), std::string::npos);
  EXPECT_NE(saved.find("POP_SERVER=" + rig().popServer() + "\r\n"), std::string::npos);
  EXPECT_NE(saved.find("POP_PASSWORD=dp1:"), std::string::npos) << "stored protected";
  EXPECT_EQ(saved.find(user.password), std::string::npos);
  const auto lines = testing::loggedMessages(state().log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Successful login: " + user.name), lines.end());

  // Once set up, the form is gone and the route changes nothing.
  EXPECT_NE(send("/", "").body.find("<title>Grelvane Login</title>"), std::string::npos);
  send("/setup.cgi", "POP_SERVER=elsewhere&POP_ACCOUNT=eve&POP_PASSWORD=x&EMAIL_ADDRESS=e%40x&END=1");
  EXPECT_EQ(state().settings.POP_ACCOUNT, user.name);
}

// A save that did not take is not reported as one: the settings hold until the program closes, and the first page
// says so.
TEST_F(FirstRun, ASettingsFileThatCannotBeWrittenIsSaidOnTheFirstPage) {
  ASSERT_TRUE(platform::DataProtection().protect("x"));  // the key is in place before the limit
  testing::FileSizeLimit limit(64);
  const HttpAnswer answer = send("/setup.cgi", form(user.password));
  EXPECT_NE(answer.body.find("until%20Grelvane%20closes%3A%20the%20settings%20file%20could%20not%20be%20written"),
            std::string::npos)
      << answer.body;
  EXPECT_FALSE(state().web.sessionId.empty());
  EXPECT_FALSE(program.exists("Grelvane.ini"));
}

// Without a protection key the file is written without the password, so the next start would ask again: the first
// page says the password holds only until the program closes, never that it was saved.
TEST_F(FirstRun, APasswordThatCannotBeProtectedIsSaidToHoldOnlyUntilGrelvaneCloses) {
  program.write("not-a-folder", "");
  setenv("XDG_CONFIG_HOME", program.path("not-a-folder/config").c_str(), 1);  // no key can be made there
  const HttpAnswer answer = send("/setup.cgi", form(user.password));
  const std::string banner = QByteArray::fromPercentEncoding(QByteArray::fromStdString(answer.body)).toStdString();
  EXPECT_NE(banner.find("but the password holds only until Grelvane closes"), std::string::npos) << banner;
  EXPECT_EQ(banner.find("saved"), std::string::npos) << banner;
  EXPECT_FALSE(state().web.sessionId.empty());
  const std::string saved = program.read("Grelvane.ini");
  EXPECT_NE(saved.find("POP_ACCOUNT=" + user.name + "\r\n"), std::string::npos);
  EXPECT_NE(saved.find("POP_PASSWORD=\r\n"), std::string::npos);
  EXPECT_EQ(saved.find(user.password), std::string::npos);
}

// Nothing is stored unless the log-on worked; the form comes back with why, what was typed, and no password.
TEST_F(FirstRun, ARefusedOrIncompleteSetUpShowsTheFormAgainAndStoresNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::string shown;
  } cases[] = {
      {"a wrong password", form("wrong-pw"),
       "Cannot log onto the POP3 server: the server answered &quot;-ERR [AUTH] Authentication failed.&quot;."},
      {"no password", form(""), "Fill in the POP3 server, the account, its password and your own address."},
      {"no address", form(user.password, "me"), "Your own address must be an e-mail address"},
      {"no server there",
       "POP_SERVER=127.0.0.1%3A1&POP_ACCOUNT=" + user.name + "&POP_PASSWORD=pw&EMAIL_ADDRESS=a%40b&END=1",
       "Cannot log onto the POP3 server: no POP3 server answered at that address."},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = send("/setup.cgi", c.body);
    EXPECT_NE(answer.body.find(c.shown), std::string::npos) << c.name << "\n" << answer.body;
    EXPECT_NE(answer.body.find("value=\"" + user.name + "\""), std::string::npos) << c.name << ": account kept";
    EXPECT_EQ(answer.body.find("wrong-pw"), std::string::npos) << c.name << ": password never sent back";
    EXPECT_TRUE(state().web.sessionId.empty()) << c.name;
    EXPECT_TRUE(state().settings.POP_ACCOUNT.empty()) << c.name;
    EXPECT_FALSE(program.exists("Grelvane.ini")) << c.name;
  }
}

// The form is offered, and taken, only from this machine's browser; another site's page cannot send it either.
TEST_F(FirstRun, AnotherMachineIsToldToSetUpHereAndAnotherSiteIsRefused) {
  const std::string elsewhere = send("/", "", false).body;
  EXPECT_NE(elsewhere.find(kSetUpHereNotice), std::string::npos);
  EXPECT_EQ(elsewhere.find("setup.cgi"), std::string::npos);
  EXPECT_NE(send("/setup.cgi", form(user.password), false).body.find(kSetUpHereNotice), std::string::npos);
  EXPECT_EQ(send("/setup.cgi", form(user.password), true, "Origin: http://evil.example\r\n").status,
            "403 Forbidden");
  EXPECT_TRUE(state().settings.POP_ACCOUNT.empty());
  EXPECT_TRUE(state().web.sessionId.empty());
}

TEST_F(FirstRun, WithoutTheSetUpPageTheLoginPageSaysHowToSetUp) {
  ASSERT_TRUE(QFile::remove(QString::fromStdString(program.path("data/setup.htm"))));
  EXPECT_NE(send("/", "").body.find(kSetupPageMissingNotice), std::string::npos);
}

// With an OAuth2 provider, a stored sign-in stands in for the password; the account is still needed.
TEST(SetupNeeded, WhileTheAccountOrWhatLogsOnIsMissing) {
  testing::TempProgramFolder program;
  Settings& settings = program.state().settings;
  EXPECT_TRUE(setupNeeded(program.state()));
  settings.POP_ACCOUNT = "bob";
  EXPECT_TRUE(setupNeeded(program.state()));
  settings.OAUTH2_PROVIDER = "google";
  EXPECT_TRUE(setupNeeded(program.state())) << "no sign-in stored";
  settings.OAUTH2_PROVIDER = "";
  settings.POP_PASSWORD = "pw";
  EXPECT_FALSE(setupNeeded(program.state()));
  settings.POP_ACCOUNT = "";
  EXPECT_TRUE(setupNeeded(program.state()));
}

}  // namespace
}  // namespace grelvane
