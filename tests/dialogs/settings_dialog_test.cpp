/*
 * Drives the settings dialog through its named widgets and checks what reaches the settings, the
 * settings file, the recorded notices and the two log-on tests. The first fixture replaces the
 * log-on tests with lambdas that note the client they are handed and answer from flags; the last
 * fixture leaves the dialog's own in place and runs against the rig. A test prepares the state,
 * opens the dialog, types, clicks Update and waits for updateEnded, because the log-on answers
 * come from the mail worker. Saved values are read back through a second program state, which
 * tells a value in the file from one held in memory.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/config.h"
#include "support/recording_notice.h"
#include "dialogs/settings_dialog.h"
#include "mail/mail_client.h"
#include "support/event_wait.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::RecordingNotice;
using testing::TempProgramFolder;

// These four texts are compared whole and in sequence with the recorded notices, so rewording one
// in the dialog means changing it here too.
constexpr const char* kConnecting = "Grelvane will now attempt to connect to servers.\nThis may take a few seconds.";
constexpr const char* kUpdated = "Settings updated";
constexpr const char* kPopFailed = "Cannot log onto POP3 Server!";
constexpr const char* kSmtpFailed = "Cannot log onto SMTP Server!";

// What a log-on test was given.
struct SeenClient {
  // look() fills these by position. All seven are strings, so changing the order here without
  // changing it there would still compile.
  std::string popServer, popAccount, popPassword, smtpServer, smtpAuthMethod, smtpUser, smtpPassword;
  // Filled inside braces, where a narrowing conversion is an error, so the client's time-out must
  // convert to this type without one.
  int16_t timeout = 0;
};

// Holds one program folder, its state and one dialog at a time. The settings made here name both
// servers, so a plain Update saves without any field being typed.
class SettingsDialogTest : public ::testing::Test {
 protected:
  SettingsDialogTest() : state(program.state()) {
    // CHECK_MIN is left at its starting value; the tests of a refused number and of Cancel count
    // on finding 30 there afterwards.
    Settings& s = state.settings;
    s.EMAIL_ADDRESS = "me@example.com";
    s.POP_ACCOUNT = "me";
    s.POP_SERVER = "pop.test";
    s.POP_PASSWORD = "pop-secret";
    s.SMTP_SERVER = "smtp.test";
    // Without a user the client is given no SMTP log-on fields, although a password is stored next
    // to it.
    s.SMTP_USER = "";
    s.SMTP_PASSWORD = "smtp-pw";
  }

  // Opens the dialog on the current settings, with log-on tests that answer as told and record what they saw.
  SettingsDialog& open() {
    // On a second call the new dialog is built first and the assignment then destroys the old one,
    // so widget pointers fetched earlier must be looked up again.
    dialog = std::make_unique<SettingsDialog>(state);
    // Runs on the mail worker and reads popAnswers when it is called, so a test sets the answer
    // before it clicks Update. The POP3 test comes first: its client lands in seen before that of
    // the SMTP test.
    dialog->logonTests.pop = [this](MailClient& client) {
      seen.push_back(look(client));
      return popAnswers;
    };
    dialog->logonTests.smtp = [this](MailClient& client) {
      seen.push_back(look(client));
      return smtpAnswers;
    };
    // Connected before the dialog is shown. The counter is not reset by a later open(), which is
    // why clickUpdate() compares it with its earlier value and does not wait for 1.
    QObject::connect(dialog.get(), &SettingsDialog::updateEnded, [this] { ++updatesEnded; });
    dialog->show();
    return *dialog;
  }

  // Copies the fields out while the client is still there, since the tests look at them only after
  // the log-on test has returned.
  static SeenClient look(const MailClient& c) {
    return {c.popServer, c.popAccount, c.popPassword, c.smtpServer, c.smtpAuthMethod, c.smtpUser, c.smtpPassword,
            c.timeout};
  }

  // Looks the box up afresh in the current dialog and gives null for an unknown name, so open()
  // must have been called before.
  QLineEdit* box(const char* name) { return dialog->findChild<QLineEdit*>(name); }
  // A missing box fails the test at this point, but the assertion leaves only this helper; the
  // calling test runs on.
  void type(const char* name, const char* text) {
    ASSERT_TRUE(box(name)) << name;
    box(name)->setText(text);
  }
  QPushButton* updateButton() { return dialog->findChild<QPushButton*>("SaveButton"); }
  // Clicks Update and lets the event loop run until the update has told its outcome.
  void clickUpdate() {
    // Read before the click, so an update that ends inside click() still counts as a new one. A
    // refused update has to emit updateEnded too, or the wait below would run out.
    const int before = updatesEnded;
    updateButton()->click();
    ASSERT_TRUE(grelvane::testing::runEventsUntil([&] { return updatesEnded > before; }));
  }
  // Being hidden is not enough, because Cancel hides the dialog as well; the result tells a
  // finished update from a dismissal.
  bool closedAccepted() const { return !dialog->isVisible() && dialog->result() == QDialog::Accepted; }

  // The settings as the file now holds them, read by a second program state.
  Settings savedSettings() {
    // This state shares the folder but not the settings object, so a changed value found here has
    // come through the file.
    AppState reader(program.root());
    configLoad(reader);
    return reader.settings;
  }

  // The order of these members matters: state refers into program, and the dialog, declared later,
  // is destroyed before both.
  TempProgramFolder program;
  AppState& state;
  // No test hands this to the dialog; having the member is enough for it to collect messages.
  // events holds the texts and "beep" in the order they came.
  RecordingNotice notice;
  std::unique_ptr<SettingsDialog> dialog;
  // Counts ended updates over all dialogs of one test.
  int updatesEnded = 0;
  bool popAnswers = true, smtpAnswers = true;
  std::vector<SeenClient> seen;  // written by the log-on tests on the mail worker, read once the update has ended
};

// Opening must show the stored values as they are, even a negative page size, while the passwords
// appear only as stars.
TEST_F(SettingsDialogTest, OpensWithTheSettingsAndOnlyMasksOfThePasswords) {
  state.settings.HTTP_PORT_CFG = "7010";
  state.settings.CHECK_MIN = 25;
  state.settings.MESSAGES_PER_PAGE = -4;
  state.settings.NEW_WINDOW = false;
  state.settings.MAX_LINK_SIZE_ON = true;
  open();
  EXPECT_EQ(dialog->windowTitle(), "Config");
  EXPECT_EQ(box("txtHTTP_PORT_CFG")->text(), "7010");
  EXPECT_EQ(box("txtCHECK_MIN")->text(), "25");
  EXPECT_EQ(box("txtMESSAGES_PER_PAGE")->text(), "-4");
  EXPECT_EQ(box("txtEMAIL_ADDRESS")->text(), "me@example.com");
  // One star stands for each character: "pop-secret" has 10 and "smtp-pw" has 7, hence the two
  // lengths.
  EXPECT_EQ(box("txtPOP_PASSWORD")->text(), "**********");
  EXPECT_EQ(box("txtSMTP_PASSWORD")->text(), "*******");
  EXPECT_EQ(box("txtPOP_PASSWORD")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dialog->findChild<QCheckBox*>("ckNEW_WINDOW")->isChecked());
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("ckMAX_LINK_SIZE_ON")->isChecked());
  EXPECT_EQ(box("txtMAX_LINK_SIZE")->toolTip(), "No link to read messages is provided if larger than this");
}

// Signing in first saves what was typed, then opens the provider's page; without a provider it
// still saves but opens nothing.
TEST_F(SettingsDialogTest, OAuth2SignInSavesTheFieldsAndOpensTheBrowserOnTheProvidersPage) {
  Settings& s = state.settings;
  s.OAUTH2_PROVIDER = "custom";
  s.OAUTH2_CLIENT_ID = "app";
  s.OAUTH2_CLIENT_SECRET = "s3cr3t";
  s.OAUTH2_AUTHORIZE_URL = "http://127.0.0.1:9/authorize";
  s.OAUTH2_TOKEN_URL = "http://127.0.0.1:9/token";
  // The redirect address in the opened page must carry this port, the one the program has bound,
  // so the expected text below contains 7123.
  state.boundPort = 7123;
  open();
  std::vector<QUrl> opened;
  // Set after open(), which builds a new dialog. It catches the address, so no real browser is
  // started.
  dialog->openUrl = [&opened](const QUrl& url) { opened.push_back(url); };
  auto* provider = dialog->findChild<QComboBox*>("cboOAUTH2_PROVIDER");
  auto* signInState = dialog->findChild<QLabel*>("lblOAUTH2_STATE");
  ASSERT_TRUE(provider && signInState);
  EXPECT_EQ(provider->currentData().toString(), "custom");
  EXPECT_EQ(box("txtOAUTH2_CLIENT_SECRET")->text(), "******");
  EXPECT_EQ(box("txtOAUTH2_CLIENT_SECRET")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(signInState->text(), "Not signed in");

  type("txtOAUTH2_SCOPE", "mail");
  dialog->findChild<QPushButton*>("cmdOAUTH2_SIGN_IN")->click();
  ASSERT_EQ(opened.size(), 1u);
  // rfind with start 0 can match only at the beginning, so this checks a prefix. The comparison
  // stops at "state=" and leaves the value after it open.
  EXPECT_EQ(opened[0].toString().toStdString().rfind(
                "http://127.0.0.1:9/authorize?response_type=code&client_id=app"
                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A7123%2Foauth2%2Fcallback&scope=mail&state=", 0),
            0u)
      << opened[0].toString().toStdString();
  EXPECT_EQ(signInState->text(), "Waiting for the browser");
  EXPECT_EQ(savedSettings().OAUTH2_SCOPE, "mail");
  EXPECT_EQ(savedSettings().OAUTH2_CLIENT_SECRET, "s3cr3t") << "the mask keeps the secret";
  EXPECT_TRUE(notice.events.empty());

  // The entry whose data is the empty string stands for no provider. The click then leaves the
  // count of opened pages at 1 and gives a notice instead.
  provider->setCurrentIndex(provider->findData(""));
  dialog->findChild<QPushButton*>("cmdOAUTH2_SIGN_IN")->click();
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(notice.events.size(), 1u);
  EXPECT_EQ(notice.events[0].rfind("No sign-in: choose a provider", 0), 0u) << notice.events[0];
  EXPECT_EQ(savedSettings().OAUTH2_PROVIDER, "");
}

// The sign-in's save tells in turn what an update would: the passwords and the sign-in a moved server took with it,
// then what the settings file could not keep (without a protection key none can be made). A dropped password leaves
// its box empty for the new one, and the sign-in goes on.
TEST_F(SettingsDialogTest, ASignInSaysWhatItsSaveDroppedOrCouldNotKeep) {
  // Serves twice: as an expected event in the cases, and below to tell which of them dropped the
  // password.
  const std::string kPopDropped = "The POP3 password must be entered again for the new server.";
  struct Case {
    const char* what;
    const char* popServer;
    bool keyless;  // else signed in before, with a key that keeps every secret
    std::vector<std::string> events;
  } cases[] = {
      {"nothing moved, no key", "pop.test", true,
       {"Saved, but the POP3 password, the SMTP password and the OAuth2 client secret hold only until Grelvane "
        "closes: they could not be protected, so the settings file does not keep them."}},
      {"a moved POP3 server, no key", "pop.other", true,
       {kPopDropped, "Saved, but the SMTP password and the OAuth2 client secret hold only until Grelvane closes: "
                     "they could not be protected, so the settings file does not keep them."}},
      {"a moved POP3 server, signed in", "pop.other", false,
       {kPopDropped, "The new POP3 server needs a new OAuth2 sign-in."}},
  };
  // Settings carry over from one round to the next, so each round sets what it depends on. The
  // loop itself takes back no stored sign-in; the case that makes one stands last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notice.events.clear();
    Settings& s = state.settings;
    // The round before may have moved the server and dropped the password, so both are put back.
    s.POP_SERVER = "pop.test", s.POP_PASSWORD = "pop-secret";
    s.OAUTH2_PROVIDER = "custom";
    s.OAUTH2_CLIENT_ID = "app";
    s.OAUTH2_AUTHORIZE_URL = "http://127.0.0.1:9/authorize";
    s.OAUTH2_TOKEN_URL = "http://127.0.0.1:9/token";
    if (c.keyless) {
      // A plain file stands where a parent folder is needed. Nothing can be created beneath it,
      // whatever rights the test runs with, so no protection key can be made.
      program.write("not-a-folder", "");
      setenv("XDG_CONFIG_HOME", program.path("not-a-folder/config").c_str(), 1);
    } else {
      // The variable belongs to the whole process and outlives a round, so the case with a key has
      // to point it back to a usable folder.
      setenv("XDG_CONFIG_HOME", program.configHome().c_str(), 1);
      // Stored while the server is still pop.test, so that typing pop.other afterwards moves away
      // from the server the sign-in was made for.
      ASSERT_TRUE(state.oauth2Tokens.storeSignIn(s, {"access-token", 3600, "refresh-token"}));
    }
    open();
    std::vector<QUrl> opened;
    dialog->openUrl = [&opened](const QUrl& url) { opened.push_back(url); };
    type("txtPOP_SERVER", c.popServer);
    type("txtOAUTH2_CLIENT_SECRET", "typed secret");
    dialog->findChild<QPushButton*>("cmdOAUTH2_SIGN_IN")->click();
    EXPECT_EQ(notice.events, c.events);
    // Each case expects at least one event, so front() is valid; when the password is dropped,
    // that message comes first.
    const bool dropped = c.events.front() == kPopDropped;
    EXPECT_EQ(box("txtPOP_PASSWORD")->text().isEmpty(), dropped);
    // Only the POP3 server moves, so the SMTP password keeps its mask of 7 stars in every round.
    EXPECT_EQ(box("txtSMTP_PASSWORD")->text(), "*******");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(state.settings.OAUTH2_CLIENT_SECRET, "typed secret");
    // The typed secret works in memory either way, but reaches the file only if a key could
    // protect it.
    EXPECT_EQ(savedSettings().OAUTH2_CLIENT_SECRET, c.keyless ? "" : "typed secret");
  }
}

// The fields stand in the groups of the settings page, each with a label of its own in words, not abbreviations.
TEST_F(SettingsDialogTest, FieldsStandInTheirGroupsUnderLabelsInFullWords) {
  // The dialog must be shown, not just built, because the order of the fields is read from their
  // positions on the screen.
  open();
  // Each list is in the expected reading order, from top to bottom, and is compared with the real
  // layout as a whole.
  const std::pair<const char*, QStringList> groups[] = {
      {"grpMailbox",
       {"txtEMAIL_ADDRESS", "txtPOP_SERVER", "txtPOP_ACCOUNT", "txtPOP_PASSWORD", "txtSMTP_SERVER", "txtSMTP_USER",
        "txtSMTP_PASSWORD", "ckALLOW_PLAIN_TEXT"}},
      {"grpOAuth2",
       {"cboOAUTH2_PROVIDER", "txtOAUTH2_CLIENT_ID", "txtOAUTH2_CLIENT_SECRET", "txtOAUTH2_SCOPE",
        "txtOAUTH2_AUTHORIZE_URL", "txtOAUTH2_TOKEN_URL", "txtOAUTH2_DEVICE_URL", "cmdOAUTH2_SIGN_IN"}},
      {"grpFiltering", {"txtCHECK_MIN", "ckFRIEND_NEEDS_AUTH", "txtMAX_SPAM_SIZE"}},
      {"grpWeb",
       {"ckNEW_WINDOW", "txtHTTP_PORT_CFG", "txtSESSION_MIN", "txtMAX_LINK_SIZE", "ckMAX_LINK_SIZE_ON",
        "txtMESSAGES_PER_PAGE"}},
  };
  const QStringList titles = {"Your mailbox", "OAuth2 sign-in", "Filtering", "Web interface"};
  int fieldsInGroups = 0;
  // The index ties a group to its title, so groups and titles must be kept in the same order.
  for (std::size_t g = 0; g < std::size(groups); ++g) {
    const auto& [name, fields] = groups[g];
    auto* group = dialog->findChild<QGroupBox*>(name);
    ASSERT_TRUE(group) << name;
    EXPECT_EQ(group->title(), titles[static_cast<int>(g)]);
    QStringList shown;  // the group's fields from top to bottom, a check box beside a field after it
    // Collects nested widgets too, then keeps those named in the list. A field that sits in
    // another group is missing from shown and fails the comparison below.
    for (QWidget* field : group->findChildren<QWidget*>())
      if (fields.contains(field->objectName())) shown << field->objectName();
    // Compares y first and x only between two fields at the same height. That puts the "On" box
    // after the size box on its left.
    std::stable_sort(shown.begin(), shown.end(), [group](const QString& a, const QString& b) {
      const QWidget* wa = group->findChild<QWidget*>(a);
      const QWidget* wb = group->findChild<QWidget*>(b);
      return std::pair(wa->y(), wa->x()) < std::pair(wb->y(), wb->x());
    });
    EXPECT_EQ(shown, fields) << name;
    fieldsInGroups += static_cast<int>(shown.size());
  }
  // The groups hold 8, 8, 3 and 6 fields, 25 together. A new field needs an entry in its group and
  // a higher total here.
  EXPECT_EQ(fieldsInGroups, 25) << "every field in a group";

  // The word boundaries let full words pass: "min" and "mins" match, "minutes" does not, and
  // "Auth" does not match inside "Authentication".
  const QRegularExpression abbreviation(R"(\b(Auth|Chg|req|mins?|kbytes|Username|On/Off)\b)");
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) texts << box->text();
  for (const QString& text : texts) EXPECT_FALSE(text.contains(abbreviation)) << text.toStdString();
  EXPECT_EQ(dialog->findChild<QCheckBox*>("ckMAX_LINK_SIZE_ON")->text(), "On");
  const auto labels = dialog->findChildren<QLabel*>();
  for (const auto& [name, fields] : groups)
    for (const QString& field : fields) {
      if (field == "ckMAX_LINK_SIZE_ON") continue;  // captioned, beside the box of the size
      const QWidget* widget = dialog->findChild<QWidget*>(field);
      // Exactly one label must name the field as its buddy; none would leave it without a caption,
      // two would give it rival ones.
      EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [widget](QLabel* l) { return l->buddy() == widget; }), 1)
          << field.toStdString() << " has its label";
    }
}

TEST_F(SettingsDialogTest, UpdateWithoutEditingSavesAndKeepsBothPasswords) {
  open();
  // Set to something other than 0, so that the restart of the count by the save can be seen.
  state.filterMinutes = 12;
  clickUpdate();
  // Both log-on tests answer yes by default, so no beep or failure message comes between the two
  // texts.
  EXPECT_EQ(notice.events, (std::vector<std::string>{kConnecting, kUpdated})) << "no server set: no test";
  EXPECT_EQ(notice.titles.front(), "Grelvane");
  EXPECT_TRUE(closedAccepted());
  EXPECT_EQ(state.filterMinutes, 0) << "a save restarts the count";
  const Settings saved = savedSettings();
  // The boxes held only stars when Update was clicked. Had they been taken as typed text, the file
  // would now hold 10 and 7 stars instead of the passwords.
  EXPECT_EQ(saved.POP_PASSWORD, "pop-secret");
  EXPECT_EQ(saved.SMTP_PASSWORD, "smtp-pw");
  EXPECT_EQ(saved.EMAIL_ADDRESS, "me@example.com");
}

TEST_F(SettingsDialogTest, ASettingsFileThatCannotBeWrittenIsSaidBeforeTheUpdate) {
  // A folder bearing the settings file's name keeps the file from being opened for writing.
  QDir().mkpath(QString::fromStdString(program.path("Grelvane.ini")));  // in the way even for root
  open();
  clickUpdate();
  // The failed write does not stop the update: its message comes after the first text, and the
  // update still runs to its end.
  EXPECT_EQ(notice.events, (std::vector<std::string>{kConnecting, kSettingsFileUnwritten, kUpdated}));
}

// Without a protection key (none can be made) the file is written without the passwords: they hold until the
// program closes, and the dialog says so before the update.
TEST_F(SettingsDialogTest, PasswordsTheSettingsFileCannotKeepAreSaidBeforeTheUpdate) {
  // As in the sign-in test, a plain file in the path keeps the protection key from being made.
  program.write("not-a-folder", "");
  setenv("XDG_CONFIG_HOME", program.path("not-a-folder/config").c_str(), 1);
  open();
  type("txtPOP_PASSWORD", "typed anew");
  clickUpdate();
  EXPECT_EQ(notice.events,
            (std::vector<std::string>{kConnecting,
                                      "Saved, but the POP3 password and the SMTP password hold only until Grelvane "
                                      "closes: they could not be protected, so the settings file does not keep them.",
                                      kUpdated}));
  // Memory has the new password for the running program, while the reread file yields an empty
  // one.
  EXPECT_EQ(state.settings.POP_PASSWORD, "typed anew");
  EXPECT_EQ(savedSettings().POP_PASSWORD, "");
}

TEST_F(SettingsDialogTest, PlainTextIsOffUntilTickedUnderItsWarning) {
  open();
  auto* allow = dialog->findChild<QCheckBox*>("ckALLOW_PLAIN_TEXT");
  ASSERT_TRUE(allow);
  EXPECT_FALSE(allow->isChecked());
  EXPECT_NE(allow->toolTip().indexOf("anyone on the way can read them"), -1);
  allow->setChecked(true);
  clickUpdate();
  EXPECT_TRUE(savedSettings().ALLOW_PLAIN_TEXT);
  // Builds a second dialog from the saved settings. The pointer allow belongs to the first one and
  // is not used again.
  open();
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("ckALLOW_PLAIN_TEXT")->isChecked());
}

TEST_F(SettingsDialogTest, TheFriendCheckIsOffUntilTicked) {
  open();
  auto* check = dialog->findChild<QCheckBox*>("ckFRIEND_NEEDS_AUTH");
  ASSERT_TRUE(check);
  EXPECT_FALSE(check->isChecked());
  // Ticked in the dialog, saved, and then shown by a new dialog: the setting is followed both
  // ways.
  check->setChecked(true);
  clickUpdate();
  EXPECT_TRUE(savedSettings().FRIEND_NEEDS_AUTH);
  open();
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("ckFRIEND_NEEDS_AUTH")->isChecked());
}

// The rules themselves are the settings form's; here each box must reach its setting through them.
TEST_F(SettingsDialogTest, EachBoxReachesItsSetting) {
  struct Case {
    const char* box;
    const char* typed;
    // Applied twice, to the settings in memory and to those read back from the file.
    std::function<bool(const Settings&)> holds;
  };
  // Two typed values come out changed: 5 minutes between checks is raised to 10, and 7.5 messages
  // per page becomes 8. The other entries arrive as typed.
  const Case cases[] = {
      {"txtCHECK_MIN", "5", [](const Settings& s) { return s.CHECK_MIN == 10; }},
      {"txtSESSION_MIN", "45", [](const Settings& s) { return s.SESSION_MIN == 45; }},
      {"txtMAX_SPAM_SIZE", "2000", [](const Settings& s) { return s.MAX_SPAM_SIZE == 2000; }},
      {"txtMAX_LINK_SIZE", "300", [](const Settings& s) { return s.MAX_LINK_SIZE == 300; }},
      {"txtMESSAGES_PER_PAGE", "7.5", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 8; }},
      {"txtHTTP_PORT_CFG", "8080", [](const Settings& s) { return s.HTTP_PORT_CFG == "8080"; }},  // for the next start
      {"txtEMAIL_ADDRESS", "you@example.com", [](const Settings& s) { return s.EMAIL_ADDRESS == "you@example.com"; }},
      {"txtPOP_SERVER", "pop.example", [](const Settings& s) { return s.POP_SERVER == "pop.example"; }},
      {"txtPOP_ACCOUNT", "someone", [](const Settings& s) { return s.POP_ACCOUNT == "someone"; }},
      {"txtPOP_PASSWORD", "new pass", [](const Settings& s) { return s.POP_PASSWORD == "new pass"; }},
      {"txtSMTP_SERVER", "smtp.example", [](const Settings& s) { return s.SMTP_SERVER == "smtp.example"; }},
      {"txtSMTP_USER", "sender", [](const Settings& s) { return s.SMTP_USER == "sender"; }},
      {"txtSMTP_PASSWORD", "", [](const Settings& s) { return s.SMTP_PASSWORD.empty(); }},
      {"txtOAUTH2_CLIENT_ID", "app", [](const Settings& s) { return s.OAUTH2_CLIENT_ID == "app"; }},
      {"txtOAUTH2_CLIENT_SECRET", "sec", [](const Settings& s) { return s.OAUTH2_CLIENT_SECRET == "sec"; }},
      {"txtOAUTH2_SCOPE", "mail", [](const Settings& s) { return s.OAUTH2_SCOPE == "mail"; }},
      {"txtOAUTH2_AUTHORIZE_URL", "https://a", [](const Settings& s) { return s.OAUTH2_AUTHORIZE_URL == "https://a"; }},
      {"txtOAUTH2_TOKEN_URL", "https://t", [](const Settings& s) { return s.OAUTH2_TOKEN_URL == "https://t"; }},
      {"txtOAUTH2_DEVICE_URL", "https://d", [](const Settings& s) { return s.OAUTH2_DEVICE_URL == "https://d"; }},
  };
  for (const Case& c : cases) {
    // Put back for each round, because a moved server drops its password and two of the cases type
    // over one. Other settings keep the values of earlier rounds.
    state.settings.POP_PASSWORD = "pop-secret";
    state.settings.SMTP_PASSWORD = "smtp-pw";
    open();
    type(c.box, c.typed);
    clickUpdate();
    EXPECT_TRUE(c.holds(state.settings)) << c.box << " = " << c.typed;
    EXPECT_TRUE(c.holds(savedSettings())) << c.box << " = " << c.typed << " (file)";
  }
}

TEST_F(SettingsDialogTest, ANumberThatIsNotWholeIsRefusedAndNothingIsSaved) {
  const std::pair<const char*, const char*> cases[] = {{"txtHTTP_PORT_CFG", "web"}, {"txtMESSAGES_PER_PAGE", "ten"}};
  for (const auto& [name, typed] : cases) {
    notice.events.clear();
    open();
    // A valid number goes in beside the bad one. It must not be stored either: the form is taken
    // as a whole or not at all.
    type("txtCHECK_MIN", "45");
    type(name, typed);
    clickUpdate();
    // The refusal is the only event. Even the text about connecting is absent, so the check comes
    // before any server is tried.
    ASSERT_EQ(notice.events.size(), 1u) << name << " = " << typed;
    EXPECT_NE(notice.events[0].find("must be a whole number"), std::string::npos) << notice.events[0];
    EXPECT_TRUE(dialog->isVisible()) << name << " = " << typed;
    EXPECT_EQ(state.settings.CHECK_MIN, 30) << name << " = " << typed;
    EXPECT_FALSE(program.exists("Grelvane.ini")) << name << " = " << typed;
    EXPECT_TRUE(seen.empty());
  }
}

// The save comes before the log-on tests, so a failure is reported and keeps the dialog open but
// takes nothing back.
TEST_F(SettingsDialogTest, ServerTestsReportEachFailureAndKeepTheDialogOpen) {
  struct Case {
    const char* popServer;
    const char* smtpServer;
    bool popOk, smtpOk;
    std::vector<std::string> events;
    bool closes;
  };
  // Each failed log-on beeps as it happens, and the messages follow once both tests are over. With
  // both servers failing that gives two beeps, then the POP3 text, then the SMTP text.
  const Case cases[] = {
      {"pop.test", "smtp.test", true, true, {kConnecting, kUpdated}, true},
      {"pop.test", "smtp.test", true, false, {kConnecting, "beep", kSmtpFailed, kUpdated}, false},
      {"pop.test", "smtp.test", false, false,
       {kConnecting, "beep", "beep", kPopFailed, kSmtpFailed, kUpdated}, false},
  };
  for (const Case& c : cases) {
    notice.events.clear();
    popAnswers = c.popOk;
    smtpAnswers = c.smtpOk;
    open();
    type("txtPOP_SERVER", c.popServer);
    type("txtSMTP_SERVER", c.smtpServer);
    type("txtCHECK_MIN", "40");
    clickUpdate();
    const std::string what = std::string(c.popServer) + "/" + c.smtpServer;
    EXPECT_EQ(notice.events, c.events) << what;
    EXPECT_EQ(closedAccepted(), c.closes) << what;
    EXPECT_TRUE(dialog->isVisible() != c.closes) << what;
    EXPECT_EQ(savedSettings().CHECK_MIN, 40) << what << ": a failed test does not undo the save";
    // Only a dialog that stayed open still has a box to look at; it must show the value just
    // saved.
    if (!c.closes) {
      EXPECT_EQ(box("txtCHECK_MIN")->text(), "40") << what;
    }
  }
}

// A moved POP3 server leaves the stored OAuth2 sign-in behind: the dialog says so, tests only the SMTP server,
// shows the sign-in as gone and stays open for a new one.
TEST_F(SettingsDialogTest, AMovedServerSaysItNeedsANewSignInAndStaysOpen) {
  Settings& s = state.settings;
  s.OAUTH2_PROVIDER = "microsoft";
  s.OAUTH2_CLIENT_ID = "grelvane-client";
  s.POP_PASSWORD.clear();  // a provider's log-ons use none
  // Stored after the provider and client are set, since the sign-in is kept for the settings
  // passed in.
  ASSERT_TRUE(state.oauth2Tokens.storeSignIn(s, {"access-token", 3600, "refresh-token"}));
  open();
  auto* signInState = dialog->findChild<QLabel*>("lblOAUTH2_STATE");
  ASSERT_TRUE(signInState);
  EXPECT_EQ(signInState->text(), "Signed in");
  type("txtPOP_SERVER", "pop.other");
  clickUpdate();
  EXPECT_EQ(notice.events,
            (std::vector<std::string>{kConnecting, "The new POP3 server needs a new OAuth2 sign-in.", kUpdated}));
  // Normally two clients are seen. The POP3 test is left out here, because without a sign-in for
  // the new server it could not log on.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].smtpServer, "smtp.test");
  EXPECT_TRUE(dialog->isVisible());
  // The dialog is still the same one, so its label must have been refreshed in place.
  EXPECT_EQ(signInState->text(), "Not signed in");
  EXPECT_EQ(savedSettings().POP_SERVER, "pop.other");
}

TEST_F(SettingsDialogTest, TheDialogStaysLiveWhileTheServersAreTested) {
  // Written by the test's thread and read by the mail worker, hence atomic.
  std::atomic<bool> answer{false};
  open();
  dialog->logonTests.pop = [&answer](MailClient&) {
    // Holds the mail worker until the test lets it go, but gives up after 10000 rounds so that a
    // failing test cannot block it for good.
    for (int waited = 0; !answer && waited < 10000; ++waited) QThread::msleep(1);
    return true;
  };
  type("txtPOP_SERVER", "pop.test");
  // Clicked directly, because clickUpdate() would wait for the end of the update and the time in
  // between is what counts here.
  updateButton()->click();
  EXPECT_EQ(notice.events, std::vector<std::string>{kConnecting});
  bool timerFired = false;
  // This timer can fire only if the event loop runs while the log-on test is still being held.
  QTimer::singleShot(20, [&] { timerFired = true; });
  EXPECT_TRUE(grelvane::testing::runEventsUntil([&] { return timerFired; }, 5000));
  EXPECT_FALSE(updateButton()->isEnabled()) << "one update at a time";
  EXPECT_TRUE(dialog->isVisible());
  answer = true;
  ASSERT_TRUE(grelvane::testing::runEventsUntil([&] { return updatesEnded == 1; }));
  EXPECT_EQ(notice.events, (std::vector<std::string>{kConnecting, kUpdated}));
  EXPECT_TRUE(closedAccepted());
}

TEST_F(SettingsDialogTest, ADialogClosedWhileItsServersAreTestedHearsNothingOfThem) {
  std::atomic<bool> answer{false};
  open();
  dialog->logonTests.pop = [&answer](MailClient&) {
    for (int waited = 0; !answer && waited < 10000; ++waited) QThread::msleep(1);
    return false;
  };
  type("txtPOP_SERVER", "pop.test");
  updateButton()->click();
  // Destroys the dialog while its log-on test is still held on the worker; only then is the answer
  // released.
  dialog.reset();
  answer = true;
  // First the worker has to finish, then the event loop runs for a while, so that anything it
  // queued for the dialog would arrive. Without both steps the missing box would prove nothing.
  ASSERT_TRUE(state.mailWorker.waitIdle(10000));
  grelvane::testing::runEventsFor(50);
  // The failed POP3 test still beeps. The SMTP test answers yes by default, so there is just one
  // beep.
  EXPECT_EQ(notice.events, (std::vector<std::string>{kConnecting, "beep"})) << "no box for a dialog that is gone";
}

TEST_F(SettingsDialogTest, TheClientGetsTheServersAndAuthenticationOnlyWithAUser) {
  struct Case {
    const char* smtpUser;
    const char* authMethod;  // the SMTP log-on fields expected
    const char* authUser;
    const char* authPassword;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"sender", "LOGIN", "sender", "smtp-pw"},
  };
  // Set to the same text that is typed below, so the server does not count as moved and the POP3
  // password is kept.
  state.settings.POP_SERVER = "pop.test:995";
  for (const Case& c : cases) {
    // Emptied so that index 0 is this round's POP3 client and index 1 its SMTP client.
    seen.clear();
    open();
    type("txtPOP_SERVER", "pop.test:995");
    type("txtSMTP_SERVER", "smtp.test");
    type("txtSMTP_USER", c.smtpUser);
    clickUpdate();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].popServer, "pop.test:995");
    EXPECT_EQ(seen[0].popAccount, "me");
    EXPECT_EQ(seen[0].popPassword, "pop-secret");
    EXPECT_EQ(seen[1].smtpServer, "smtp.test");
    // In the first case all three log-on fields must be empty, even though "smtp-pw" is still in
    // the settings.
    EXPECT_EQ(seen[1].smtpAuthMethod, c.authMethod) << "user " << c.smtpUser;
    EXPECT_EQ(seen[1].smtpUser, c.authUser) << "user " << c.smtpUser;
    EXPECT_EQ(seen[1].smtpPassword, c.authPassword) << "user " << c.smtpUser;
    EXPECT_EQ(seen[1].timeout, 30) << "the program's time-out";
  }
}

TEST_F(SettingsDialogTest, CancelStoresNothing) {
  open();
  type("txtCHECK_MIN", "45");
  type("txtPOP_PASSWORD", "other");
  dialog->findChild<QPushButton*>("CancelButton")->click();
  EXPECT_FALSE(dialog->isVisible());
  // 30 is the starting value; 45 was typed but never saved.
  EXPECT_EQ(state.settings.CHECK_MIN, 30);
  EXPECT_EQ(state.settings.POP_PASSWORD, "pop-secret");
  EXPECT_FALSE(program.exists("Grelvane.ini"));
  EXPECT_TRUE(notice.events.empty());
}

// The same dialog against the real servers of the rig, with the real mail client.
class SettingsDialogServerTest : public grelvane::testing::MailRigTest {
 protected:
  TempProgramFolder program;
  RecordingNotice notice;
};

TEST_F(SettingsDialogServerTest, UpdateLogsOntoTheRigsServers) {
  AppState& state = program.state();
  struct Case {
    std::string password;
    std::vector<std::string> events;
  };
  // The wrong password is used for both servers, so both log-ons fail: two beeps, then both
  // messages.
  const Case cases[] = {{user.password, {kConnecting, kUpdated}},
                        {"wrong-password", {kConnecting, "beep", "beep", kPopFailed, kSmtpFailed, kUpdated}}};
  for (const Case& c : cases) {
    notice.events.clear();
    // A local dialog whose log-on tests are not replaced, so real clients connect to the rig.
    SettingsDialog dialog(state);
    dialog.show();
    dialog.findChild<QLineEdit*>("txtPOP_SERVER")->setText(QString::fromStdString(rig().popServer()));
    dialog.findChild<QLineEdit*>("txtPOP_ACCOUNT")->setText(QString::fromStdString(user.name));
    dialog.findChild<QLineEdit*>("txtPOP_PASSWORD")->setText(QString::fromStdString(c.password));
    dialog.findChild<QLineEdit*>("txtSMTP_SERVER")->setText(QString::fromStdString(rig().smtpServer()));
    dialog.findChild<QLineEdit*>("txtSMTP_USER")->setText(QString::fromStdString(user.name));
    dialog.findChild<QLineEdit*>("txtSMTP_PASSWORD")->setText(QString::fromStdString(c.password));
    bool ended = false;
    QObject::connect(&dialog, &SettingsDialog::updateEnded, [&ended] { ended = true; });
    dialog.findChild<QPushButton*>("SaveButton")->click();
    // Given a longer limit, since real log-ons take part.
    ASSERT_TRUE(grelvane::testing::runEventsUntil([&] { return ended; }, 60000));
    EXPECT_EQ(notice.events, c.events) << c.password;
    // Success gives two events and closes the dialog. The failing case gives six and must leave it
    // open.
    EXPECT_EQ(dialog.isVisible(), c.events.size() > 2) << c.password;
  }
}

}  // namespace
}  // namespace grelvane
