/*
 * Checks how the settings file becomes the Settings record and how the record is written back.
 * Most tests take one path: write the file's text into a temporary program folder, load it,
 * perhaps change the state, save, and then compare the file, the record or the log window. The
 * load has to come before the save, because a save also depends on what the load found, such as a
 * password that could not be decrypted. Passwords are sealed with a key file, which some tests
 * swap, expose to other users or make impossible to create. The mask and the clamps are called
 * directly at the end.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/config.h"
#include "base/settings.h"
#include "platform/data_protection.h"
#include "support/file_size_limit.h"
#include "support/default_settings.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// Returns a copy of the record: changes a test makes to the program's state afterwards do not show
// in it, and changes to the copy are not saved. The text is written unaltered, so line ends are up
// to the caller.
Settings loadFrom(TempProgramFolder& program, const std::string& fileText) {
  program.write("Grelvane.ini", fileText);
  configLoad(program.state());
  return program.state().settings;
}

// The check is a function because a case may look at fields of different types, or at two fields
// at once, to show that a line set one and left the other alone.
struct LineCase {
  const char* line;
  std::function<bool(const Settings&)> holds;
  const char* what;
};

// The line under test is the only one in the file, so the other fields hold their defaults and a
// case can check those too.
TEST(SettingsReading, EachLineGivesTheValueOfItsRule) {
  // A key is matched at the start of the line, which is why "POP_SERVERX=a=b" sets POP_SERVER.
  // MAX_LINK_SIZE_ON must therefore be tried before MAX_LINK_SIZE, or its "FALSE" would be taken
  // as a size and the default of 150 would be lost. Bad numbers fall back in two ways:
  // MESSAGES_PER_PAGE returns to its default of 15 for "abc" and for 40000, which exceeds the
  // 32767 of a signed 16-bit value, whereas an empty CHECK_MIN is clamped to 10 and does not
  // return to its default of 30.
  const LineCase cases[] = {
      // Each clamped key reaches its clamp (the clamps' own rules: Clamps below).
      {"check_min = 5", [](const Settings& s) { return s.CHECK_MIN == 10; }, "key in any case, blanks around ="},
      {"CHECK_MIN=", [](const Settings& s) { return s.CHECK_MIN == 10; }, "nothing after ="},
      {"SESSION_MIN=75", [](const Settings& s) { return s.SESSION_MIN == 60; }, "session minutes"},
      {"MAX_SPAM_SIZE=30001", [](const Settings& s) { return s.MAX_SPAM_SIZE == 30000; }, "spam size"},
      {"MAX_LINK_SIZE_ON=FALSE",
       [](const Settings& s) { return !s.MAX_LINK_SIZE_ON && s.MAX_LINK_SIZE == 150; }, "the longer key first"},
      {"MAX_LINK_SIZE=99", [](const Settings& s) { return s.MAX_LINK_SIZE == 99 && s.MAX_LINK_SIZE_ON; }, "link"},
      {"MESSAGES_PER_PAGE=abc", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 15; }, "not a number"},
      {"MESSAGES_PER_PAGE=7.9", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 7; }, "floor"},
      {"MESSAGES_PER_PAGE=-2.5", [](const Settings& s) { return s.MESSAGES_PER_PAGE == -3; }, "floor, negative"},
      {"MESSAGES_PER_PAGE=0", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 0; }, "no clamp"},
      {"MESSAGES_PER_PAGE= 12 ", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 12; }, "blanks allowed"},
      {"MESSAGES_PER_PAGE=40000", [](const Settings& s) { return s.MESSAGES_PER_PAGE == 15; }, "beyond 16 bits"},
      {"TEST_MODE=true", [](const Settings& s) { return s.TEST_MODE; }, "TRUE in any case"},
      {"TEST_MODE=yes", [](const Settings& s) { return !s.TEST_MODE; }, "yes is not TRUE"},
      {"NEW_WINDOW=1", [](const Settings& s) { return !s.NEW_WINDOW; }, "1 is not TRUE"},
      {"POP_SERVER =  server1  ", [](const Settings& s) { return s.POP_SERVER == "server1"; }, "prefix and trim"},
      {"POP_SERVERX=a=b", [](const Settings& s) { return s.POP_SERVER == "a=b"; }, "value after the first ="},
      {"# comment", [](const Settings& s) { return s.POP_SERVER.empty() && s.CHECK_MIN == 30; }, "comment"},
      {"", [](const Settings& s) { return s.HTTP_PORT_CFG == "7000" && s.listenPort == 7000; }, "empty line"},
      {"HTTP_PORT_CFG= 8080 ",
       [](const Settings& s) { return s.HTTP_PORT_CFG == "8080" && s.listenPort == 8080; }, "port"},
      {"HTTP_PORT_CFG=web",
       [](const Settings& s) { return s.HTTP_PORT_CFG == "web" && s.listenPort == 7000; }, "port not a number"},
      {"POP_PASSWORD=plain pass",
       [](const Settings& s) { return s.POP_PASSWORD == "plain pass"; }, "hand-written password"},
      {"MESSAGE_SERVER=news.test:8080",
       [](const Settings& s) { return s.MESSAGE_SERVER == "news.test:8080"; }, "message server"},
      {"ALLOW_PLAIN_TEXT=True", [](const Settings& s) { return s.ALLOW_PLAIN_TEXT; }, "plain text allowed"},
      {"ALLOW_PLAIN_TEXT=yes", [](const Settings& s) { return !s.ALLOW_PLAIN_TEXT; }, "plain text: yes is not TRUE"},
      {"# nothing", [](const Settings& s) { return !s.ALLOW_PLAIN_TEXT; }, "no plain text by default"},
      {"FRIEND_NEEDS_AUTH=true", [](const Settings& s) { return s.FRIEND_NEEDS_AUTH; }, "friends checked"},
      {"# nothing", [](const Settings& s) { return !s.FRIEND_NEEDS_AUTH; }, "friends unchecked by default"},
      {"OAUTH2_PROVIDER= Microsoft ", [](const Settings& s) { return s.OAUTH2_PROVIDER == "microsoft"; }, "provider"},
      {"OAUTH2_PROVIDER=yahoo", [](const Settings& s) { return s.OAUTH2_PROVIDER.empty(); }, "unknown provider"},
      {"OAUTH2_PROVIDER=googlemail",
       [](const Settings& s) { return s.OAUTH2_PROVIDER.empty(); }, "a provider name is whole"},
      {"MAIL_PROTOCOL= imap ", [](const Settings& s) { return s.MAIL_PROTOCOL == "IMAP"; }, "protocol"},
      {"MAIL_PROTOCOL=smtp", [](const Settings& s) { return s.MAIL_PROTOCOL == "POP3"; }, "unknown protocol"},
      {"# nothing", [](const Settings& s) { return s.IMAP_FOLDER == "INBOX"; }, "the IMAP folder by default"},
      {"OAUTH2_CLIENT_SECRET=typed by hand",
       [](const Settings& s) { return s.OAUTH2_CLIENT_SECRET == "typed by hand"; }, "hand-written client secret"},
      {"OAUTH2_TOKEN_URL = https://id.test/token ",
       [](const Settings& s) { return s.OAUTH2_TOKEN_URL == "https://id.test/token"; }, "token endpoint"},
  };
  for (const LineCase& c : cases) {
    // Each case gets its own folder, so no value is carried over from the line before.
    TempProgramFolder program;
    EXPECT_TRUE(c.holds(loadFrom(program, std::string(c.line) + "\r\n"))) << c.what << ": " << c.line;
  }
}

TEST(SettingsReading, TheLastOfRepeatedLinesWinsAndMissingKeysKeepDefaults) {
  TempProgramFolder program;
  // The line ends are mixed on purpose, and the repeated key has another one between its two
  // lines, so the later value must replace one already stored.
  const Settings s = loadFrom(program, "CHECK_MIN=20\r\nSMTP_USER=joe\nCHECK_MIN=40\r\n");
  EXPECT_EQ(s.CHECK_MIN, 40);
  EXPECT_EQ(s.SMTP_USER, "joe");  // a line ended by LF alone is read too
  EXPECT_EQ(s.SESSION_MIN, 30);
  // Loading also sets the two timers, to the setting times 1000: CHECK_MIN 40 gives 40000, and the
  // default SESSION_MIN of 30 gives 30000.
  EXPECT_EQ(program.state().filterPoll.interval(), 40000);
  EXPECT_EQ(program.state().sessionPoll.interval(), 30000);
}

// With both files present, the alternative one is the source of the load and the target of the
// save. The main file must stay byte for byte as it was.
TEST(SettingsReading, TheAlternativeFileIsReadAndWrittenWhenItExists) {
  TempProgramFolder program;
  program.write("Grelvane.ini", "EMAIL_ADDRESS=main@test\r\n");
  program.write("vorn-Grelvane.ini", "EMAIL_ADDRESS=alt@test\r\n");
  configLoad(program.state());
  EXPECT_EQ(program.state().settings.EMAIL_ADDRESS, "alt@test");
  program.state().settings.EMAIL_ADDRESS = "changed@test";
  configSave(program.state());
  EXPECT_EQ(program.read("Grelvane.ini"), "EMAIL_ADDRESS=main@test\r\n");
  EXPECT_NE(program.read("vorn-Grelvane.ini").find("EMAIL_ADDRESS=changed@test\r\n"), std::string::npos);
}

TEST(SettingsSaving, DefaultsGiveAllKeysInOrderWithCrLf) {
  TempProgramFolder program;
  configLoad(program.state());
  configSave(program.state());
  // The whole text is compared, so a new key, another default or a changed order also needs a
  // change to the expected text.
  EXPECT_EQ(program.read("Grelvane.ini"), testing::kDefaultSettingsFile);
}

// Every key away from its default, as a save writes it: each kind of value comes back as it was.
TEST(SettingsSaving, AFileAsTheProgramWritesItReadsAndWritesBackTheSame) {
  // The passwords and the client secret are empty here because a save would replace a clear value
  // with its sealed form, and the file could not come back the same.
  const std::string file =
      "EMAIL_ADDRESS=me@home.test\r\nSMTP_SERVER=smtp.test:587\r\nSMTP_USER=me\r\nSMTP_PASSWORD=\r\n"
      "POP_SERVER=pop.test:995\r\nPOP_ACCOUNT=me@home.test\r\nPOP_PASSWORD=\r\nHTTP_PORT_CFG=8.5e3\r\n"
      "CHECK_MIN=45\r\nSESSION_MIN=10\r\nMAX_SPAM_SIZE=30000\r\nMAX_LINK_SIZE=99\r\nMESSAGES_PER_PAGE=-7\r\n"
      "NEW_WINDOW=FALSE\r\nMAX_LINK_SIZE_ON=FALSE\r\nACTIVATE_START=TRUE\r\nSTART_MINIMIZED=TRUE\r\n"
      "TEST_MODE=FALSE\r\nMESSAGE_SERVER=news.test:8080\r\nALLOW_PLAIN_TEXT=TRUE\r\nFRIEND_NEEDS_AUTH=TRUE\r\n"
      "OAUTH2_PROVIDER=custom\r\nOAUTH2_CLIENT_ID=app\r\nOAUTH2_CLIENT_SECRET=\r\nOAUTH2_SCOPE=mail offline\r\n"
      "OAUTH2_AUTHORIZE_URL=https://id.test/a?x=1&y=2\r\nOAUTH2_TOKEN_URL=https://id.test/t\r\n"
      "OAUTH2_DEVICE_URL=https://id.test/d\r\nHTTP_HOSTS=grelvane.home.test,10.0.0.9\r\n"
      "HTTP_TLS_CERT=/etc/grelvane/cert.pem\r\nHTTP_TLS_KEY=/etc/grelvane/key.pem\r\nMAIL_PROTOCOL=IMAP\r\n"
      "IMAP_SERVER=imap.test:993\r\nIMAP_FOLDER=Posteingang\r\nIMAP_JUNK_FOLDER=Spam\r\n";
  TempProgramFolder program;
  const Settings loaded = loadFrom(program, file);
  // The port is kept twice: as the text "8.5e3", which is written back unchanged, and as the
  // number read from it, 8500.
  EXPECT_EQ(loaded.listenPort, 8500);
  configSave(program.state());
  EXPECT_EQ(program.read("Grelvane.ini"), file);
}

// A save takes these two switches from their live state and not from the record, so switching one
// off reaches the file without altering what was loaded.
TEST(SettingsSaving, SwitchesAreSavedFromTheirLiveStateAndTheCountersRestart) {
  TempProgramFolder program;
  loadFrom(program, "ACTIVATE_START=TRUE\r\nMESSAGES_PER_PAGE=-4\r\n");
  AppState& state = program.state();
  state.ckActive.set(false);
  state.ckTestMode.set(false);
  // Both counters start away from zero, so the zeros expected below can only come from the save.
  state.filterMinutes = 9;
  state.web.sessionMinutes = 7;
  configSave(state);
  const std::string saved = program.read("Grelvane.ini");
  EXPECT_NE(saved.find("ACTIVATE_START=FALSE\r\n"), std::string::npos);
  EXPECT_NE(saved.find("TEST_MODE=FALSE\r\n"), std::string::npos);
  EXPECT_NE(saved.find("MESSAGES_PER_PAGE=-4\r\n"), std::string::npos);
  EXPECT_TRUE(state.settings.ACTIVATE_START);  // the record keeps the loaded value
  EXPECT_EQ(state.filterMinutes, 0);
  EXPECT_EQ(state.web.sessionMinutes, 0);
}

// A password written by hand is sealed at the first save. Until then the file holds it in the
// clear.
TEST(SettingsPasswords, AreStoredProtectedAndReadBack) {
  TempProgramFolder program;
  loadFrom(program, "POP_PASSWORD=p@ss w0rd\r\nSMTP_PASSWORD=smtp-secret\r\n");
  configSave(program.state());
  const std::string saved = program.read("Grelvane.ini");
  EXPECT_EQ(saved.find("p@ss w0rd"), std::string::npos);
  EXPECT_EQ(saved.find("smtp-secret"), std::string::npos);
  // The prefix "dp1:" marks a sealed value; a value without it, as in the file loaded above, is
  // taken as the password itself.
  EXPECT_NE(saved.find("POP_PASSWORD=dp1:"), std::string::npos);

  // Loading again replaces the record, so the values checked next have been decrypted from the
  // file and are not left over in memory.
  configLoad(program.state());
  EXPECT_EQ(program.state().settings.POP_PASSWORD, "p@ss w0rd");
  EXPECT_EQ(program.state().settings.SMTP_PASSWORD, "smtp-secret");
}

TEST(SettingsOAuth2, TheKeysComeBackAfterTheOlderOnesInTheirOrderWithTheSecretProtected) {
  TempProgramFolder program;
  configLoad(program.state());
  Settings& s = program.state().settings;
  s.OAUTH2_PROVIDER = "custom";
  s.OAUTH2_CLIENT_ID = "client-1";
  s.OAUTH2_CLIENT_SECRET = "client s3cret";
  s.OAUTH2_SCOPE = "mail offline_access";
  s.OAUTH2_AUTHORIZE_URL = "https://id.test/authorize";
  s.OAUTH2_TOKEN_URL = "https://id.test/token";
  s.OAUTH2_DEVICE_URL = "https://id.test/device";
  // Copied before the save, so that the record read back can be compared as a whole with what was
  // set.
  const Settings saved = s;
  configSave(program.state());

  const std::string file = program.read("Grelvane.ini");
  EXPECT_EQ(file.find("client s3cret"), std::string::npos);
  // Starts at the last of the older keys, so the comparison also shows that the new ones follow it
  // directly.
  const std::string tail = file.substr(file.find("FRIEND_NEEDS_AUTH=FALSE\r\n"));
  const std::string sealed = "OAUTH2_CLIENT_SECRET=dp1:";
  // The sealed text cannot be foretold, so only its prefix is looked for, and the parts before and
  // after it are compared exactly.
  ASSERT_NE(tail.find(sealed), std::string::npos);
  // Points at the line end of the secret's line, which is why the expected remainder begins with a
  // line break.
  const std::size_t sealedEnd = tail.find("\r\n", tail.find(sealed));
  EXPECT_EQ(tail.substr(0, tail.find(sealed)),
            "FRIEND_NEEDS_AUTH=FALSE\r\nOAUTH2_PROVIDER=custom\r\nOAUTH2_CLIENT_ID=client-1\r\n");
  EXPECT_EQ(tail.substr(sealedEnd),
            "\r\nOAUTH2_SCOPE=mail offline_access\r\nOAUTH2_AUTHORIZE_URL=https://id.test/authorize\r\n"
            "OAUTH2_TOKEN_URL=https://id.test/token\r\nOAUTH2_DEVICE_URL=https://id.test/device\r\n"
            "HTTP_HOSTS=\r\nHTTP_TLS_CERT=\r\nHTTP_TLS_KEY=\r\nMAIL_PROTOCOL=POP3\r\nIMAP_SERVER=\r\n"
            "IMAP_FOLDER=INBOX\r\nIMAP_JUNK_FOLDER=\r\n");

  configLoad(program.state());
  EXPECT_TRUE(program.state().settings == saved);
  // This reader leaves the client secret empty although the file holds one.
  EXPECT_EQ(readSettingsWithoutPasswords(program.root()).OAUTH2_CLIENT_SECRET, "");
}

TEST(SettingsPasswords, AValueOfAnotherKeyIsKeptUnchangedAndCountsAsEmpty) {
  TempProgramFolder program;
  // A second key file plays another user: what it seals is well formed, but the program's own key
  // cannot open it.
  platform::DataProtection otherUser(program.path("other.key"));
  const std::string foreign = *otherUser.protect("their secret");
  loadFrom(program, "POP_PASSWORD=" + foreign + "\r\n");
  EXPECT_EQ(program.state().settings.POP_PASSWORD, "");
  EXPECT_NE(program.state().log.windowText().find("**The POP_PASSWORD of the settings file cannot be decrypted"),
            std::string::npos);
  // The record is empty at this point, yet the save must write the sealed text it found. Writing
  // the empty value would destroy a password that the other key can still open.
  configSave(program.state());
  EXPECT_NE(program.read("Grelvane.ini").find("POP_PASSWORD=" + foreign + "\r\n"), std::string::npos);
}

TEST(SettingsPasswords, ARefusedKeyIsNamedAndNeitherItNorThePasswordIsReplaced) {
  TempProgramFolder program;
  const std::string keyFile = platform::DataProtection::defaultKeyFile();
  // Sealing with the default key file must come before the permissions are changed, because it
  // needs a key that is still accepted.
  const std::string sealed = *platform::DataProtection(keyFile).protect("secret");
  // Read access for others is what gets the key refused; its content is intact.
  QFile::setPermissions(QString::fromStdString(keyFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  const std::string key = program.read("../config/grelvane/protection.key");
  loadFrom(program, "POP_PASSWORD=" + sealed + "\r\n");
  EXPECT_EQ(program.state().settings.POP_PASSWORD, "");
  EXPECT_NE(program.state().log.windowText().find("**The password key " + keyFile +
                                                  " is refused: other users may read or change it."),
            std::string::npos);
  // A save with a refused key may neither create a new key nor drop the sealed password, since
  // either would make the password unreadable for good. Once the permissions are corrected, the
  // old pair still fits.
  configSave(program.state());
  EXPECT_NE(program.read("Grelvane.ini").find("POP_PASSWORD=" + sealed + "\r\n"), std::string::npos);
  EXPECT_EQ(program.read("../config/grelvane/protection.key"), key);
}

TEST(SettingsPasswords, WithoutProtectionNoneIsLostAndNoneIsWrittenInTheClear) {
  TempProgramFolder program;
  program.write("not-a-folder", "");
  setenv("XDG_CONFIG_HOME", program.path("not-a-folder/config").c_str(), 1);  // no key can be made there
  loadFrom(program, "POP_PASSWORD=hand written\r\nSMTP_PASSWORD=old smtp\r\n");
  // Changed after the load, so this password differs from the one in the file, while POP_PASSWORD
  // still equals its line there.
  program.state().settings.SMTP_PASSWORD = "typed anew";
  // The hand-written one is in the file still; only the new one is missing from it.
  EXPECT_EQ(configSave(program.state()).secretsLeftOut, std::vector<std::string>{"SMTP_PASSWORD"});
  const std::string saved = program.read("Grelvane.ini");
  EXPECT_NE(saved.find("POP_PASSWORD=hand written\r\n"), std::string::npos);  // as the user wrote it
  // The old SMTP password goes too: the line is emptied, so the file does not hold a password that
  // is no longer in use.
  EXPECT_NE(saved.find("SMTP_PASSWORD=\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("typed anew"), std::string::npos);
  EXPECT_NE(program.state().log.windowText().find("**Cannot protect the SMTP_PASSWORD"), std::string::npos);
}

// An empty password in the record has two meanings. Here the stored one could be decrypted, so
// empty means that it was cleared and the file must follow; a value that cannot be decrypted is
// kept instead.
TEST(SettingsPasswords, AClearedPasswordIsSavedEmpty) {
  TempProgramFolder program;
  loadFrom(program, "POP_PASSWORD=secret\r\n");
  // This save and the load after it put the sealed form into the file first, so the clearing is
  // tested against a sealed value and not a hand-written one.
  configSave(program.state());
  configLoad(program.state());
  program.state().settings.POP_PASSWORD.clear();
  configSave(program.state());
  EXPECT_NE(program.read("Grelvane.ini").find("POP_PASSWORD=\r\n"), std::string::npos);
}

// As on a full disk: the write fails part of the way, for root too.
TEST(SettingsSaving, AFailedWriteKeepsTheOldFileAndSaysSo) {
  TempProgramFolder program;
  program.write("Grelvane.ini", "EMAIL_ADDRESS=old@test\r\nPOP_PASSWORD=hunter2\r\n");
  configLoad(program.state());
  // More than 5000 characters in one value take the file past the limit of 4096 bytes set below,
  // so the write starts and then fails.
  program.state().settings.EMAIL_ADDRESS = "new@" + std::string(5000, 'x');
  {
    // The limit applies to this block only, so the reads and checks after it run without it.
    testing::FileSizeLimit limit(4096);
    configSave(program.state());
  }
  // The password is still in the clear, as in the first text: nothing of the failed save, not even
  // its sealing, reached the file.
  EXPECT_EQ(program.read("Grelvane.ini"), "EMAIL_ADDRESS=old@test\r\nPOP_PASSWORD=hunter2\r\n");
  // No partly written file may be left beside the settings; the pattern would also find one whose
  // name only adds an ending.
  EXPECT_EQ(QDir(QString::fromStdString(program.root())).entryList({"Grelvane.ini*"}, QDir::Files | QDir::Hidden),
            QStringList{"Grelvane.ini"});
  EXPECT_NE(program.state().log.windowText().find("**Cannot write the settings file"), std::string::npos);
}

TEST(SettingsSaving, ASettingsPathThatCannotBeAFileIsReportedNotLost) {
  TempProgramFolder program;
  QDir().mkpath(QString::fromStdString(program.path("Grelvane.ini")));  // in the way even for root
  // A folder in place of the file must not stop the load; the save after it fails, is logged, and
  // leaves the folder where it is.
  configLoad(program.state());
  configSave(program.state());
  EXPECT_TRUE(QFileInfo(QString::fromStdString(program.path("Grelvane.ini"))).isDir());
  EXPECT_NE(program.state().log.windowText().find("**Cannot write the settings file"), std::string::npos);
}

// Characters are counted, not bytes: the last text has three bytes in UTF-8 and gives two stars.
TEST(PasswordMask, OneStarPerCharacter) {
  EXPECT_EQ(passwordMask(""), "");
  EXPECT_EQ(passwordMask("abc"), "***");
  EXPECT_EQ(passwordMask("p\xC3\x9F"), "**");  // ß is one character
}

// The one table of the clamp rules; the settings file, the dialog and the web page all store through them.
TEST(Clamps, ATextComesIntoTheRangeOfItsField) {
  const MinuteBounds bounds;
  // The two minute clamps also take the bounds, so these wrappers give them the same form as the
  // size clamps and let one table hold all four. They refer to `bounds`, which must outlive the
  // table.
  const auto checkMin = [&bounds](const std::string& text, int16_t& value) { configCkCHECK_MIN(bounds, text, value); };
  const auto sessionMin = [&bounds](const std::string& text, int16_t& value) {
    configCkSESSION_MIN(bounds, text, value);
  };
  // Halves go to the even neighbour: 20.5 gives 20, 21.5 gives 22 and 2500.5 gives 2500, unlike
  // MESSAGES_PER_PAGE, which is rounded down. A leading number counts even with text behind it, so
  // "45 minutes" is 45. Text without a number ends at the lower bound of 10, as "-5" does, and
  // "1e9" is read in full before it is cut to 30000.
  struct Case {
    std::function<void(const std::string&, int16_t&)> clamp;
    const char* text;
    int16_t value;
  } cases[] = {
      {checkMin, "5", 10},          {checkMin, "75", 60},          {checkMin, "20.5", 20},
      {checkMin, "21.5", 22},       {checkMin, "45 minutes", 45},  {checkMin, "", 10},
      {sessionMin, "abc", 10},      {sessionMin, "61", 60},        {configCkMAX_SPAM_SIZE, "30001", 30000},
      {configCkMAX_SPAM_SIZE, "9", 10}, {configCkMAX_SPAM_SIZE, "  2500.5", 2500},
      {configCkMAX_LINK_SIZE, "1e9", 30000}, {configCkMAX_LINK_SIZE, "-5", 10},
  };
  for (const Case& c : cases) {
    // No case expects 0, so a clamp that stored nothing would fail.
    int16_t value = 0;
    c.clamp(c.text, value);
    // The quotes keep the empty text and leading blanks visible in a failure message.
    EXPECT_EQ(value, c.value) << "\"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace grelvane
