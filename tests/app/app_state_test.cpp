/*
 * Tests the application state's switches, the autostart entry and the status texts of a filter
 * run. Each test makes its own TempProgramFolder and works on the state inside it. The switch
 * tests compare log lines, the autostart test looks at files, and the run test takes the filter's
 * place by holding the callback that ends a run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/config.h"
#include "base/settings.h"
#include "platform/autostart_entry.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

TEST(Switches, EachChangeLogsItsLineAndSettingTheSameStateLogsNothing) {
  TempProgramFolder program;
  AppState& state = program.state();
  struct Case {
    Switch& which;
    bool on;
    std::vector<std::string> lines;
  } cases[] = {
      {state.ckActive, true, {"Automatic mail filtering on"}},
      {state.ckActive, true, {}},
      {state.ckActive, false, {"Automatic mail filtering off"}},
      {state.ckStartMinimized, true, {"Grelvane will start with window minimized"}},
      {state.ckStartMinimized, false, {"Grelvane will start with window open"}},
      {state.ckTestMode, true, {}},
      {state.ckTestMode, false, {"Test mode off"}},
      {state.ckTestMode, true, {"Test mode on. Spam will not be removed from InBox."}},
      {state.ckAutostart, true, {}},
  };
  // The rows share one state, so their order matters: the second ckActive row logs nothing only
  // because the first has turned the switch on. The first ckTestMode row expects no line because
  // that switch starts on.
  for (const Case& c : cases) {
    // The log's length before the change, so that only the lines this row adds are compared.
    const std::size_t mark = state.log.windowText().size();
    c.which.set(c.on);
    EXPECT_EQ(testing::loggedMessages(state.log, mark), c.lines);
  }
}

TEST(Switches, LoadingTheSettingsLogsOnlyWhatChanges) {
  TempProgramFolder program;
  // TEST_MODE and START_MINIMIZED name the states their switches already have, so only
  // ACTIVATE_START brings a line.
  program.write("Grelvane.ini", "ACTIVATE_START=TRUE\r\nTEST_MODE=TRUE\r\nSTART_MINIMIZED=FALSE\r\n");
  configLoad(program.state());
  EXPECT_EQ(testing::loggedMessages(program.state().log), std::vector<std::string>{"Automatic mail filtering on"});
}

TEST(Autostart, TheSwitchFollowsTheEntryAndCreatesOrRemovesItOnChange) {
  TempProgramFolder program;
  const platform::AutostartEntry entry(program.root());
  const std::string folder = platform::AutostartEntry::defaultFolder();
  // rfind from position 0 can match only at the very start, so a result of 0 means "begins with".
  // ASSERT ends the test before the lines below write to the folder.
  ASSERT_EQ(folder.rfind(program.configHome(), 0), 0u);  // never the real user's folder

  QDir().mkpath(QString::fromStdString(folder));
  QFile(QString::fromStdString(folder + "/GRELVANE.desktop")).open(QIODevice::WriteOnly);
  configLoad(program.state());
  EXPECT_TRUE(program.state().ckAutostart.isOn());  // a hand-made entry in another case is found

  program.state().ckAutostart.set(false);
  EXPECT_FALSE(entry.exists());
  program.state().ckAutostart.set(true);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "/grelvane.desktop")));
}

// The status line and the icon's second line follow the run: waiting, its progress, then its last line as logged,
// a failure too, while the first line keeps the tip of the last run that summarised.
TEST(RunStatus, FollowsTheRunAndEndsWithTheLineTheRunEndedWith) {
  TempProgramFolder program;
  AppState& state = program.state();
  AppState::RunFinished finish;
  // No filtering happens here: the end callback is kept, so the run stays under way until the test
  // calls finish. filterOnRequest has to come first, as an empty std::function throws when called.
  state.runFilter = [&finish](AppState::RunFinished finished) { finish = std::move(finished); };
  EXPECT_EQ(state.runStatus(), kNoRunEndedText);
  EXPECT_EQ(state.trayToolTip(), " Grelvane ");

  state.filterOnRequest();
  EXPECT_EQ(state.runStatus(), "Checking: waiting to start");
  state.showRunProgress({300, 120, 14});
  EXPECT_EQ(state.runStatus(), "Checking: 120 of 300 listed, 14 spam copied");
  EXPECT_EQ(state.trayToolTip(), " Grelvane \nChecking: 120 of 300 listed, 14 spam copied");
  state.setTrayTip(" Grelvane - 286 msgs. 14 spam.");
  finish("Mail filtered: 286 msgs. 14 spam.");
  const std::string summary = lastRunText(state.lastRunEnd);
  EXPECT_EQ(summary, "Last filter run ended " + EventLog::timestamp(state.lastRunEnd.when) +
                         ": Mail filtered: 286 msgs. 14 spam.");
  EXPECT_EQ(state.runStatus(), summary);
  EXPECT_EQ(state.trayToolTip(), " Grelvane - 286 msgs. 14 spam.\n" + summary);

  state.filterOnRequest();
  // No setTrayTip came before this end, so the tooltip's first line still shows the 286 messages
  // of the run before.
  finish("**Cannot log onto POP3 server. Will try again in 30 mins.");
  EXPECT_EQ(state.runStatus(), lastRunText(state.lastRunEnd));
  EXPECT_EQ(state.trayToolTip(), " Grelvane - 286 msgs. 14 spam.\nLast filter run ended " +
                                     EventLog::timestamp(state.lastRunEnd.when) +
                                     ": **Cannot log onto POP3 server. Will try again in 30 mins.");
}

}  // namespace
}  // namespace grelvane
