/*
 * Checks how the texts of a settings form are turned into settings, and what the user is told when
 * a save was not complete. settingsFormApply changes the Settings it is given and returns nothing
 * on success or a refusal text, in which case the settings stay as they were. The tests start from
 * stored() and compare either one setting or the whole record. The last test covers the wording
 * for secrets that the file does not keep.
 */
#include "base/settings_form.h"

#include <gtest/gtest.h>

#include <functional>

namespace grelvane {
namespace {

// Gives the secrets and the provider values of their own, so a test can tell a kept setting from
// one that was cleared or replaced.
Settings stored() {
  Settings s;
  s.POP_PASSWORD = "pop-secret";
  s.SMTP_PASSWORD = "smtp-pw";
  s.MESSAGES_PER_PAGE = 15;
  s.OAUTH2_PROVIDER = "google";
  s.OAUTH2_CLIENT_SECRET = "client-secret";
  return s;
}

TEST(SettingsForm, EachTextGoesThroughTheRuleOfItsSetting) {
  struct Case {
    // A pointer to member, so that one loop can fill a different field of the form for each case.
    std::optional<std::string> SettingsForm::*field;
    const char* typed;
    std::function<bool(const Settings&)> holds;
  };
  // Numbers outside their range are moved to the nearest bound: 5 minutes becomes 10, 90 becomes
  // 60. A fraction is rounded, 7.5 to 8, but the port keeps its text "8081.5" while listenPort is
  // 7000. A password with an asterisk anywhere counts as the masked display and leaves the stored
  // one alone; an empty text clears it. An unknown provider becomes empty, an unknown protocol
  // POP3.
  const Case cases[] = {
      {&SettingsForm::CHECK_MIN, "5", [](const Settings& s) { return s.CHECK_MIN == 10; }},
      {&SettingsForm::SESSION_MIN, "90", [](const Settings& s) { return s.SESSION_MIN == 60; }},
      {&SettingsForm::MAX_SPAM_SIZE, "30001", [](const Settings& s) { return s.MAX_SPAM_SIZE == 30000; }},
      {&SettingsForm::MAX_LINK_SIZE, "9", [](const Settings& s) { return s.MAX_LINK_SIZE == 10; }},
      {&SettingsForm::MESSAGES_PER_PAGE, "7.5", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 8; }},
      {&SettingsForm::MESSAGES_PER_PAGE, "-3", [](const Settings& s) { return s.MESSAGES_PER_PAGE == -3; }},
      {&SettingsForm::HTTP_PORT_CFG, "8081.5",
       [](const Settings& s) { return s.HTTP_PORT_CFG == "8081.5" && s.listenPort == 7000; }},
      {&SettingsForm::POP_PASSWORD, "new pass", [](const Settings& s) { return s.POP_PASSWORD == "new pass"; }},
      {&SettingsForm::POP_PASSWORD, "new*pass", [](const Settings& s) { return s.POP_PASSWORD == "pop-secret"; }},
      {&SettingsForm::SMTP_PASSWORD, "*****", [](const Settings& s) { return s.SMTP_PASSWORD == "smtp-pw"; }},
      {&SettingsForm::SMTP_PASSWORD, "", [](const Settings& s) { return s.SMTP_PASSWORD.empty(); }},
      {&SettingsForm::EMAIL_ADDRESS, "me%40x.example",
       [](const Settings& s) { return s.EMAIL_ADDRESS == "me%40x.example"; }},  // decoding is the web's
      {&SettingsForm::POP_SERVER, "", [](const Settings& s) { return s.POP_SERVER.empty(); }},
      {&SettingsForm::OAUTH2_PROVIDER, "Custom", [](const Settings& s) { return s.OAUTH2_PROVIDER == "custom"; }},
      {&SettingsForm::OAUTH2_PROVIDER, "yahoo", [](const Settings& s) { return s.OAUTH2_PROVIDER.empty(); }},
      {&SettingsForm::MAIL_PROTOCOL, "Imap", [](const Settings& s) { return s.MAIL_PROTOCOL == "IMAP"; }},
      {&SettingsForm::MAIL_PROTOCOL, "x", [](const Settings& s) { return s.MAIL_PROTOCOL == "POP3"; }},
      {&SettingsForm::OAUTH2_CLIENT_SECRET, "*************",
       [](const Settings& s) { return s.OAUTH2_CLIENT_SECRET == "client-secret"; }},
      {&SettingsForm::OAUTH2_CLIENT_SECRET, "", [](const Settings& s) { return s.OAUTH2_CLIENT_SECRET.empty(); }},
      {&SettingsForm::OAUTH2_CLIENT_ID, "id-2", [](const Settings& s) { return s.OAUTH2_CLIENT_ID == "id-2"; }},
      {&SettingsForm::OAUTH2_DEVICE_URL, "https://id.test/device",
       [](const Settings& s) { return s.OAUTH2_DEVICE_URL == "https://id.test/device"; }},
  };
  for (const Case& c : cases) {
    Settings s = stored();
    SettingsForm form;
    // Only this field is set; the others stay without a value and so leave their settings alone.
    form.*c.field = c.typed;
    EXPECT_EQ(settingsFormApply(s, MinuteBounds{}, form), std::nullopt) << c.typed;
    EXPECT_TRUE(c.holds(s)) << c.typed;
  }
}

TEST(SettingsForm, TextsLeftOutKeepTheirSettingsAndTheCheckBoxesAreSet) {
  Settings s = stored();
  s.POP_SERVER = "pop.example";
  s.CHECK_MIN = 25;
  s.HTTP_PORT_CFG = "7010";
  s.listenPort = 7010;
  s.ALLOW_PLAIN_TEXT = true;
  s.FRIEND_NEEDS_AUTH = true;
  // Taken before the form is applied, with just the two check boxes changed that an empty form
  // switches off. Comparing whole records also catches a change to a setting not named here.
  Settings expected = s;
  expected.NEW_WINDOW = false;
  expected.MAX_LINK_SIZE_ON = false;
  EXPECT_EQ(settingsFormApply(s, MinuteBounds{}, SettingsForm{}), std::nullopt);
  EXPECT_TRUE(s == expected) << "a form without the plain-text or friend-check switch leaves it on";
  SettingsForm switchedOff;
  // A switch that is given as false does turn the setting off, unlike one that is left out.
  switchedOff.ALLOW_PLAIN_TEXT = false;
  EXPECT_EQ(settingsFormApply(s, MinuteBounds{}, switchedOff), std::nullopt);
  EXPECT_FALSE(s.ALLOW_PLAIN_TEXT);
}

TEST(SettingsForm, ANumberThatIsNotWholeRefusesTheWholeForm) {
  struct Case {
    std::optional<std::string> SettingsForm::*field;
    const char* typed;
    const char* refusal;
  };
  // An empty port is refused, though an empty password or server is accepted. 40000 is a whole
  // number but lies above 32767, so it is refused rather than moved to the bound.
  const Case cases[] = {
      {&SettingsForm::HTTP_PORT_CFG, "web", "HTTP Port must be a whole number."},
      {&SettingsForm::HTTP_PORT_CFG, "", "HTTP Port must be a whole number."},
      {&SettingsForm::MESSAGES_PER_PAGE, "ten", "Messages Per Page must be a whole number from -32768 to 32767."},
      {&SettingsForm::MESSAGES_PER_PAGE, "40000", "Messages Per Page must be a whole number from -32768 to 32767."},
  };
  for (const Case& c : cases) {
    Settings s = stored();
    SettingsForm form;
    // A valid change to the minutes and to a check box goes along with the bad number. If the form
    // were applied field by field before the refusal, the comparison with stored() would show it.
    form.CHECK_MIN = "45";
    form.NEW_WINDOW = !s.NEW_WINDOW;
    form.*c.field = c.typed;
    EXPECT_EQ(settingsFormApply(s, MinuteBounds{}, form), std::string(c.refusal)) << c.typed;
    EXPECT_TRUE(s == stored()) << c.typed << ": nothing is stored";
  }
}

// The secrets a written file left out are named as the user knows them, the mailbox's first; a file not written at
// all says more, and a save outside an update (a sign-in's) says that instead.
TEST(SettingsForm, SecretsTheFileLeftOutAreNamedInTheUpdatesText) {
  struct Case {
    std::vector<std::string> keys;
    const char* protocol;
    bool fileWritten;
    const char* text;
  } cases[] = {
      {{}, "POP3", true, ""},
      {{"POP_PASSWORD"}, "IMAP", true,
       "Saved, but the IMAP password holds only until Grelvane closes: it could not be protected, so the settings "
       "file does not keep it."},
      {{"SMTP_PASSWORD", "POP_PASSWORD", "OAUTH2_CLIENT_SECRET"}, "POP3", true,
       "Saved, but the POP3 password, the SMTP password and the OAuth2 client secret hold only until Grelvane "
       "closes: they could not be protected, so the settings file does not keep them."},
      {{"POP_PASSWORD"}, "POP3", false, ""},
  };
  // The keys of the third case come with SMTP first, yet the text names the mailbox password
  // first, so the order is set by the text and not by the list. The protocol supplies the name,
  // POP3 or IMAP.
  for (const Case& c : cases) {
    SettingsUpdateResult result;
    result.secretsUnkept = c.keys;
    result.mailProtocol = c.protocol;
    result.fileWritten = c.fileWritten;
    EXPECT_EQ(secretsUnkeptText(result), c.text) << c.keys.size() << " " << c.protocol;
    // With the file unwritten, secretsUnkeptText stays empty even though a key is listed, and
    // settingsFileNote gives the text about the file instead.
    EXPECT_EQ(settingsFileNote({c.fileWritten, c.keys}, c.protocol), c.fileWritten ? c.text : kSettingsFileUnwritten)
        << c.keys.size() << " " << c.protocol;
  }
}

}  // namespace
}  // namespace grelvane
