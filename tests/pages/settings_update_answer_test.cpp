/*
 * Checks both ends of a settings save: reading the posted form, and the script that answers it.
 * settingsFormFromRequest decodes the body into optional texts and check boxes.
 * settingsUpdateAnswer turns a SettingsUpdateResult into alerts followed by a jump back to the
 * settings page, whose address carries the banners. The saving in between is not run here: the
 * helpers build its results by hand, and the answers are compared as whole strings, so order and
 * escaping count too.
 */
#include <gtest/gtest.h>

#include "pages/settings_update_answer.h"

namespace grelvane {
namespace {

// 64 capital letters, the shape of session id that filter_kill_test.cpp looks for in a login
// answer.
const std::string kSession(64, 'S');

// The blank line after the request line ends the headers, so what follows it is read as the form.
WebRequest posted(const std::string& body) {
  return webRequestMake("/configupdate.cgi?s=" + kSession, "POST /configupdate.cgi HTTP/1.1\r\n\r\n" + body,
                        "127.0.0.1", true);
}

TEST(SettingsUpdateForm, ReadsDecodedTextsAndTheCheckBoxes) {
  // The body is form-encoded: %40 becomes @ and + becomes a space, so a+b is read as "a b". Both 1
  // and TRUE switch a box on.
  const SettingsForm form = settingsFormFromRequest(
      posted("ACTIVE=1&NEW_WINDOW=TRUE&FRIEND_NEEDS_AUTH=TRUE&EMAIL_ADDRESS=me%40home.test&POP_PASSWORD=****&"
             "CHECK_MIN=&MESSAGES_PER_PAGE=7.5&OAUTH2_PROVIDER=none&OAUTH2_CLIENT_SECRET=***&OAUTH2_SCOPE=a+b&END=1"));
  EXPECT_EQ(form.active, true);
  EXPECT_EQ(form.testMode, false);  // a box left out is off
  EXPECT_TRUE(form.NEW_WINDOW);
  EXPECT_FALSE(form.MAX_LINK_SIZE_ON);
  EXPECT_EQ(form.ALLOW_PLAIN_TEXT, false);
  EXPECT_EQ(form.FRIEND_NEEDS_AUTH, true);
  EXPECT_EQ(form.EMAIL_ADDRESS, "me@home.test");
  EXPECT_EQ(form.POP_PASSWORD, "****");
  EXPECT_EQ(form.CHECK_MIN, std::nullopt);  // sent empty: keeps its setting
  // A field missing from the body gives nullopt just as CHECK_MIN sent empty does, so the two
  // cannot be told apart after reading.
  EXPECT_EQ(form.SMTP_SERVER, std::nullopt);
  // Number fields stay text at this stage: 7.5 is handed on as typed, neither rounded nor refused.
  EXPECT_EQ(form.MESSAGES_PER_PAGE, "7.5");
  EXPECT_EQ(form.OAUTH2_PROVIDER, "none");  // the page's choice of no provider, which an empty field could not say
  EXPECT_EQ(form.OAUTH2_CLIENT_SECRET, "***");
  EXPECT_EQ(form.OAUTH2_SCOPE, "a b");
  EXPECT_EQ(form.OAUTH2_TOKEN_URL, std::nullopt);
}

SettingsUpdateResult updateResult(std::string refusal, std::vector<std::string> failures,
                                  std::vector<std::string> passwordAlerts = {},
                                  std::vector<std::string> signInAlerts = {}, std::optional<LogonFault> popFault = {},
                                  std::optional<LogonFault> smtpFault = {}) {
  // The values go in by position, so their order must match the members of SettingsUpdateResult.
  // fileWritten is not given and keeps its default, with which the plain cases expect "Saved".
  return SettingsUpdateResult{std::move(refusal), std::move(failures), std::move(passwordAlerts),
                              std::move(signInAlerts), std::move(popFault), std::move(smtpFault)};
}

// Takes the result by value, so a temporary can be passed in and the changed copy handed back.
SettingsUpdateResult unwritten(SettingsUpdateResult result) {
  result.fileWritten = false;
  return result;
}

// Already percent-encoded, because the cases paste it straight into the expected address: %20 is a
// space and %3A a colon.
const std::string kUnwritten =
    "In%20effect%20until%20Grelvane%20closes%3A%20the%20settings%20file%20could%20not%20be%20written.";

// The alerts as before, then back to the settings page with the banners in the address: "Saved" for the form, or
// beside a server's fields why it did not take the log-on.
TEST(SettingsUpdateAnswer, AlertsEachFailureThenReloadsTheSettingsPageWithItsBanners) {
  struct AnswerCase {
    SettingsUpdateResult result;
    std::string script;
  };
  // The quote opened here is closed by each case after its last banner, so banners can be appended
  // in between.
  const std::string back = "window.location='config.htm?s=" + kSession;
  const std::string pop = "Cannot log onto POP3 Server!", smtp = "Cannot log onto SMTP Server!";
  // The first text is the server's own reply, quoted in the banner as it came. The second is a
  // reason found on this side, which the banner ends with a full stop. With both empty, the banner
  // says the server could not be reached or did not answer.
  const LogonFault refused{"-ERR [AUTH] Authentication failed.", ""};
  // Alerts come in a fixed order: passwords, sign-ins, then failed log-ons. The refusal row shows
  // one text escaped twice over: a quote is \x27 in the alert but %27 in the address, and < is
  // \x3C or %3C, so a </script> in the text cannot end the script early.
  const AnswerCase cases[] = {
      {{}, back + "&note=Saved'"},
      {updateResult("", {pop}, {}, {}, refused),
       "alert('Cannot log onto POP3 Server!');" + back +
           "&popnote=Saved%2C%20but%20the%20POP3%20server%20refused%20the%20log-on%3A%20-ERR%20%5BAUTH%5D%20"
           "Authentication%20failed.'"},
      {updateResult("", {pop, smtp}, {}, {}, LogonFault{"", "the server offers no TLS"}, LogonFault{}),
       "alert('Cannot log onto POP3 Server!');alert('Cannot log onto SMTP Server!');" + back +
           "&popnote=Saved%2C%20but%20the%20log-on%20to%20the%20POP3%20server%20failed%3A%20the%20server%20offers%20"
           "no%20TLS.&smtpnote=Saved%2C%20but%20the%20SMTP%20server%20could%20not%20be%20reached%20or%20did%20not%20"
           "answer.'"},
      {updateResult("", {smtp}, {"The POP3 password must be entered again for the new server."}, {}, {},
                    LogonFault{"535 5.7.8 Error: authentication failed", ""}),
       "alert('The POP3 password must be entered again for the new server.');"
       "alert('Cannot log onto SMTP Server!');" + back +
           "&smtpnote=Saved%2C%20but%20the%20SMTP%20server%20refused%20the%20log-on%3A%20535%205.7.8%20Error%3A%20"
           "authentication%20failed'"},
      {updateResult("Port 'x'</script> is no number", {}),
       "alert('Port \\x27x\\x27\\x3C\\x2Fscript\\x3E is no number');" + back +
           "&note=Not%20saved%3A%20Port%20%27x%27%3C%2Fscript%3E%20is%20no%20number'"},
      // A settings file that did not take the save is no "Saved", whatever the servers said.
      {unwritten(SettingsUpdateResult{}), back + "&note=" + kUnwritten + "'"},
      {unwritten(updateResult("", {pop}, {}, {}, refused)),
       "alert('Cannot log onto POP3 Server!');" + back + "&note=" + kUnwritten +
           "&popnote=Saved%2C%20but%20the%20POP3%20server%20refused%20the%20log-on%3A%20-ERR%20%5BAUTH%5D%20"
           "Authentication%20failed.'"},
      // A failed test without a fault says nothing beside the fields, and no "Saved" either.
      {updateResult("", {smtp}, {"The SMTP password must be entered again for the new server."},
                    {"The new POP3 server needs a new OAuth2 sign-in."}),
       "alert('The SMTP password must be entered again for the new server.');"
       "alert('The new POP3 server needs a new OAuth2 sign-in.');alert('Cannot log onto SMTP Server!');" +
           back + "'"},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(settingsUpdateAnswer(c.result, kSession).body, "<script language='Javascript'>" + c.script + "</script>");
  }
}

}  // namespace
}  // namespace grelvane
