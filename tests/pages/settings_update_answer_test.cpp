#include <gtest/gtest.h>

#include "pages/settings_update_answer.h"

namespace grelvane {
namespace {

const std::string kSession(64, 'S');

WebRequest posted(const std::string& body) {
  return webRequestMake("/configupdate.cgi?s=" + kSession, "POST /configupdate.cgi HTTP/1.1\r\n\r\n" + body,
                        "127.0.0.1", true);
}

TEST(SettingsUpdateForm, ReadsDecodedTextsAndTheCheckBoxes) {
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
  EXPECT_EQ(form.SMTP_SERVER, std::nullopt);
  EXPECT_EQ(form.MESSAGES_PER_PAGE, "7.5");
  EXPECT_EQ(form.OAUTH2_PROVIDER, "none");  // the page's choice of no provider, which an empty field could not say
  EXPECT_EQ(form.OAUTH2_CLIENT_SECRET, "***");
  EXPECT_EQ(form.OAUTH2_SCOPE, "a b");
  EXPECT_EQ(form.OAUTH2_TOKEN_URL, std::nullopt);
}

TEST(SettingsUpdateAnswer, AlertsEachFailureThenReloadsTheSettingsPage) {
  struct AnswerCase {
    SettingsUpdateResult result;
    std::string script;
  };
  const std::string back = "window.location='config.htm?s=" + kSession + "'";
  const AnswerCase cases[] = {
      {{}, back},
      {{"", {"Cannot log onto POP3 Server!"}, {}, {}}, "alert('Cannot log onto POP3 Server!');" + back},
      {{"", {"Cannot log onto POP3 Server!", "Cannot log onto SMTP Server!"}, {}, {}},
       "alert('Cannot log onto POP3 Server!');alert('Cannot log onto SMTP Server!');" + back},
      {{"", {"Cannot log onto SMTP Server!"}, {"The POP3 password must be entered again for the new server."}, {}},
       "alert('The POP3 password must be entered again for the new server.');"
       "alert('Cannot log onto SMTP Server!');" +
           back},
      {{"",
        {"Cannot log onto SMTP Server!"},
        {"The SMTP password must be entered again for the new server."},
        {"The new POP3 server needs a new OAuth2 sign-in."}},
       "alert('The SMTP password must be entered again for the new server.');"
       "alert('The new POP3 server needs a new OAuth2 sign-in.');alert('Cannot log onto SMTP Server!');" +
           back},
      {{"Port 'x'</script> is no number", {}, {}, {}},
       "alert('Port \\x27x\\x27\\x3C\\x2Fscript\\x3E is no number');" + back},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(settingsUpdateAnswer(c.result, kSession).body, "<script language='Javascript'>" + c.script + "</script>");
  }
}

}  // namespace
}  // namespace grelvane
