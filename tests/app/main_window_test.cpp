/*
 * Drives the desktop window through its real widgets and checks it against the program state it is
 * bound to. Clicks and menu commands go from the window to the state, while log lines, switch
 * changes, run status and icon tips come back through the face set on the state. The first fixture
 * replaces closing and browser launching with recorders and starts no real filter run; the second
 * runs the real filter against a mail server. Window changes take effect through Qt events, so
 * tests let the event loop run before they look at the result.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "app/gui/main_window.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/mail_rig.h"
#include "support/recording_notice.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// Members are built in the order they are declared: the program folder, the state inside it, then
// the window made from that state. They are destroyed in reverse, so the window goes while its
// state still exists. Keep that order when adding members.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : state(program.state()), window(state) {
    state.setFace(&window);
    // Closing is counted and web addresses are collected, so a test can press Exit or Launch
    // without ending the test process or starting a browser.
    state.closeProgram = [this] { ++closeRequests; };
    window.openUrl = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
  }

  // Finds a child by its Qt object name and type. A missing one is recorded as a failure without
  // stopping the test, and null is returned, so a test that goes on to use the item several times
  // asserts the pointer first.
  template <typename T>
  T* item(const char* name) {
    T* found = window.findChild<T*>(name);
    if (!found) ADD_FAILURE() << "no item " << name;
    return found;
  }
  QPlainTextEdit* logWindow() { return item<QPlainTextEdit>("LogWindow"); }
  bool logShows(const std::string& message) {
    return logWindow()->toPlainText().toStdString().find("] " + message + "\n") != std::string::npos;
  }
  // Handling one event may queue others, such as a layout after a resize, so the queue is worked
  // through three times.
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  TempProgramFolder program;
  AppState& state;
  MainWindow window;
  int closeRequests = 0;
  std::vector<std::string> opened;
};

TEST_F(MainWindowTest, ItemsSitAtTheirPlacesWithTheirTexts) {
  struct Expected {
    const char* name;
    QRect geometry;
    const char* caption;
    const char* toolTip;
  };
  // Rectangles are x, y, width and height within the client area. The Launch button ends at 504 +
  // 73 = 577, the same right edge as the log window at 8 + 569.
  const Expected items[] = {
      {"ckStartMinimized", {112, 8, 73, 17}, "Start Min", "Minimize window when starting"},
      {"ckAutostart", {192, 8, 73, 17}, "Autostart", "Run Grelvane when you log in"},
      {"ckTestMode", {272, 8, 81, 17}, "Test Mode", "When checked, spam is not removed from InBox"},
      {"ckActive", {360, 8, 65, 17}, "Active", "Starts auto spam filtering"},
      {"cmdFilterMail", {424, 0, 73, 25}, "Filter Mail", "Filter for spam (manual)"},
      {"cmdOpenBrowser", {504, 0, 73, 25}, "Launch", "Launch default Internet browser and show Grelvane interface"},
  };
  for (const Expected& expected : items) {
    // Check boxes and push buttons share this base class, so one lookup serves the whole table.
    auto* button = item<QAbstractButton>(expected.name);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->geometry(), expected.geometry) << expected.name;
    EXPECT_EQ(button->text().toStdString(), expected.caption) << expected.name;
    EXPECT_EQ(button->toolTip().toStdString(), expected.toolTip) << expected.name;
  }
  EXPECT_EQ(logWindow()->geometry(), QRect(8, 32, 569, 201));
  EXPECT_EQ(logWindow()->toolTip().toStdString(), "Logs Grelvane events");
  QLabel* logLabel = nullptr;
  // This label is looked up by its text instead of an object name.
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->text() == "Log:") logLabel = label;
  ASSERT_TRUE(logLabel);
  EXPECT_EQ(logLabel->geometry(), QRect(8, 16, 65, 17));
  EXPECT_EQ(window.centralWidget()->size(), QSize(584, 245));
}

// The window opens at its smallest, with the client area of 584 x 245; made larger, the log window takes the room
// and the row of switches and buttons stays where it is.
TEST_F(MainWindowTest, OpensAtItsSmallestAndTheLogWindowGrowsWithIt) {
  window.show();
  settle();
  EXPECT_EQ(window.centralWidget()->size(), QSize(584, 245));
  // The outer size also holds the menu bar and the status line, so it is compared with the
  // window's own hint and not with 584 x 245.
  EXPECT_EQ(window.size(), window.minimumSizeHint());
  EXPECT_GT(window.maximumWidth(), window.width());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

  // The whole growth must reach the client area: 584 + 300 = 884 and 245 + 200 = 445. The log
  // window keeps its margins of 7 at the right and 12 at the bottom, which gives 884 - 8 - 7 = 869
  // by 445 - 32 - 12 = 401.
  window.resize(window.size() + QSize(300, 200));
  settle();
  EXPECT_EQ(window.centralWidget()->size(), QSize(884, 445));
  EXPECT_EQ(logWindow()->geometry(), QRect(8, 32, 869, 401));
  EXPECT_EQ(item<QPushButton>("cmdOpenBrowser")->geometry(), QRect(504, 0, 73, 25));

  // A size below the minimum is raised to it, which brings back the opening layout.
  window.resize(200, 100);
  settle();
  EXPECT_EQ(window.centralWidget()->size(), QSize(584, 245)) << "never smaller than at the opening";
  EXPECT_EQ(logWindow()->geometry(), QRect(8, 32, 569, 201));
  window.setTitle("Grelvane (v1.0.0)");
  EXPECT_EQ(window.windowTitle(), "Grelvane (v1.0.0)");
}

TEST_F(MainWindowTest, StatusLineAndIconTipFollowTheRunStatus) {
  // The icon exists only after this call, and the tip is read from it below.
  window.addTrayIcon();
  auto* status = item<QLabel>("lblRunStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text().toStdString(), kNoRunEndedText);
  EXPECT_TRUE(window.statusBar()->isAncestorOf(status));
  // This run never calls the callback it is given, so no end line can replace the progress shown
  // next.
  state.runFilter = [](const AppState::RunFinished&) {};
  state.filterOnRequest();
  // The figures are the messages listed in total, those done so far and the spam copied, so the
  // total comes first here but second in the text.
  state.showRunProgress({300, 120, 14});
  EXPECT_EQ(status->text(), "Checking: 120 of 300 listed, 14 spam copied");
  EXPECT_EQ(window.trayIcon()->toolTip(), " Grelvane \nChecking: 120 of 300 listed, 14 spam copied");
}

TEST_F(MainWindowTest, MenuBarHoldsFourCommandsWithoutSubMenus) {
  QStringList captions;
  for (QAction* action : window.menuBar()->actions()) {
    captions << action->text();
    EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
  }
  EXPECT_EQ(captions, QStringList({"Import", "Config", "About", "Exit"}));
}

// A dialog opens without a nested event loop: the command returns with its dialog open, timers go on meanwhile,
// and asking again brings the same dialog forward instead of a second one.
TEST_F(MainWindowTest, MenuCommandsOpenTheirDialogsWithoutWaitingAndExitCloses) {
  const std::pair<const char*, const char*> commands[] = {
      {"mnuImport", "Import Addresses to FriendList"}, {"mnuConfig", "Config"}, {"mnuAbout", "About Grelvane"}};
  for (const auto& [name, title] : commands) {
    bool timerFired = false;
    // Queued before the command, so it can fire only once events run. A command that waited for
    // its dialog would not return from trigger() at all, as nothing here would close the dialog.
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    item<QAction>(name)->trigger();
    // A QPointer turns null when its object is destroyed, which is how the end of the loop sees
    // that closing also deletes the dialog.
    QPointer<QDialog> dialog = window.openDialog();
    ASSERT_TRUE(dialog) << name;
    EXPECT_EQ(dialog->windowTitle().toStdString(), title) << name;
    EXPECT_TRUE(testing::runEventsUntil([&] { return timerFired; }, 2000)) << name;
    item<QAction>(name)->trigger();
    EXPECT_EQ(window.openDialog(), dialog.data()) << name;
    // A count of one also shows that the dialog of the previous command has not been left behind.
    EXPECT_EQ(window.findChildren<QDialog*>().size(), 1) << name;
    dialog->close();
    EXPECT_TRUE(testing::runEventsUntil([&] { return !dialog; }, 2000)) << name << ": the closed dialog is gone";
  }
  EXPECT_EQ(closeRequests, 0);
  item<QAction>("mnuExit")->trigger();
  EXPECT_EQ(closeRequests, 1);
}

// The switches' log lines are the core's (app_state_test); here each box must be bound to its switch.
TEST_F(MainWindowTest, ClickingABoxTogglesItsSwitch) {
  // Each row pairs a box's object name with the switch in the state that it must move.
  const std::pair<const char*, Switch*> cases[] = {{"ckActive", &state.ckActive},
                                                   {"ckStartMinimized", &state.ckStartMinimized},
                                                   {"ckTestMode", &state.ckTestMode},
                                                   {"ckAutostart", &state.ckAutostart}};
  for (const auto& [name, bound] : cases) {
    auto* box = item<QCheckBox>(name);
    // The switches do not all start alike, so the expected values come from the starting one. The
    // second click puts it back, leaving nothing changed for the next row.
    const bool before = bound->isOn();
    EXPECT_EQ(box->isChecked(), before) << name;
    box->click();
    EXPECT_EQ(bound->isOn(), !before) << name;
    box->click();
    EXPECT_EQ(bound->isOn(), before) << name;
  }
}

// The opposite direction to the clicks: the switch is set in the state and the box has to follow,
// without the change coming back as a second log line.
TEST_F(MainWindowTest, SwitchChangedElsewhereMovesTheBoxAndLogsOnce) {
  auto* testMode = item<QCheckBox>("ckTestMode");
  EXPECT_TRUE(testMode->isChecked()) << "Test Mode starts on";
  state.ckTestMode.set(false);
  EXPECT_FALSE(testMode->isChecked());
  const QString text = logWindow()->toPlainText();
  EXPECT_EQ(text.count("Test mode off"), 1);
  state.ckTestMode.set(false);
  EXPECT_EQ(logWindow()->toPlainText(), text) << "setting the state it has runs nothing";

  state.ckActive.set(true);
  EXPECT_TRUE(item<QCheckBox>("ckActive")->isChecked());
  EXPECT_EQ(logWindow()->toPlainText().count("Automatic mail filtering on"), 1);
}

TEST_F(MainWindowTest, LogWindowFollowsTheEventLogWithTheCaretAtTheEnd) {
  // Replaced text appears as given, without a stamp, while an added line gets its bracketed one.
  // The log separates lines with CR LF, which the text view gives back as a single line feed.
  state.log.replaceWindowText("Grelvane started: now\r\nsecond line\r\n");
  EXPECT_EQ(logWindow()->toPlainText(), "Grelvane started: now\nsecond line\n");
  state.log.LogWindowAdd("one more");
  const QString text = logWindow()->toPlainText();
  EXPECT_TRUE(text.startsWith("Grelvane started: now\nsecond line\n["));
  EXPECT_TRUE(text.endsWith("] one more\n"));
  EXPECT_EQ(logWindow()->textCursor().position(), text.size());
  EXPECT_TRUE(logWindow()->isReadOnly());
}

// A run logs thousands of lines: each is in the text at once, but the view repaints a few times a second, not for
// every line (which made a desktop run several times slower than the run itself).
TEST_F(MainWindowTest, ManyLinesInARowRepaintTheLogViewOnlyNowAndThen) {
  // Counts paint events and lets them through: returning false leaves the event to the view.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  window.show();
  settle();
  // A scrolling text view paints on its viewport, so the filter belongs there. It is installed
  // after the window has settled, to leave the opening paints out of the count.
  logWindow()->viewport()->installEventFilter(&counter);
  constexpr int kLines = 300;
  // No events are processed between the lines, so a paint counted here was made by the logging
  // itself. The limit is 300 / 3 = 100 paints.
  for (int k = 0; k < kLines; ++k) state.log.LogWindowAdd("line " + std::to_string(k));
  EXPECT_TRUE(logShows("line " + std::to_string(kLines - 1)));
  EXPECT_LT(counter.paints, kLines / 3);
  const int paintsDuringTheLines = counter.paints;
  // Lets events run for 250 ms of real time, so that a repaint put off during the burst can
  // happen.
  QEventLoop wait;
  QTimer::singleShot(250, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_GT(counter.paints, paintsDuringTheLines) << "the view shows the last lines soon after";
}

TEST_F(MainWindowTest, TheLogViewShowsTheNewestLinesAndTheEventLogKeepsEveryLine) {
  const int lines = MainWindow::kShownLogLines + 10;
  for (int k = 0; k < lines; ++k) state.log.LogWindowAdd("line " + std::to_string(k));
  const QString shown = logWindow()->toPlainText();
  EXPECT_FALSE(shown.contains("] line 9\n"));
  EXPECT_TRUE(shown.contains("] line 11\n"));
  EXPECT_TRUE(shown.endsWith("] line " + QString::number(lines - 1) + "\n"));
  EXPECT_EQ(testing::loggedMessages(state.log).size(), static_cast<std::size_t>(lines));
}

TEST_F(MainWindowTest, FilterMailLogsItsLineThenRunsTheFilter) {
  std::string logWhenRunStarted;
  int runsStarted = 0;
  // Copies the log at the moment the run starts, which proves that the request line was written
  // before the run and not merely by the end of it.
  state.runFilter = [&](const AppState::RunFinished&) {
    ++runsStarted;
    logWhenRunStarted = state.log.windowText();
  };
  state.filterMinutes = 3;  // whatever the count says
  item<QPushButton>("cmdFilterMail")->click();
  EXPECT_EQ(runsStarted, 1);
  EXPECT_NE(logWhenRunStarted.find("] Filter mail (user request)\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, LaunchOpensTheWebAddressOfTheListener) {
  item<QPushButton>("cmdOpenBrowser")->click();
  // The port is changed between two clicks to show that the address is put together at each click
  // and not kept from when the window was built.
  state.settings.listenPort = 7001;
  item<QPushButton>("cmdOpenBrowser")->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:7000", "http://127.0.0.1:7001"}));
}

TEST_F(MainWindowTest, MinimisingHidesBehindTheIconAndALeftClickRestores) {
  // Answers for the desktop, so the result does not depend on whether the machine running the test
  // has a tray.
  window.trayAvailable = [] { return true; };
  window.addTrayIcon();
  window.showWindow();
  settle();
  ASSERT_TRUE(window.isVisible());

  window.setWindowState(Qt::WindowMinimized);
  settle();
  EXPECT_FALSE(window.isVisible()) << "minimised means hidden, only the icon is left";

  QSystemTrayIcon* icon = window.trayIcon();
  ASSERT_TRUE(icon);
  // Emitting the signal stands in for a click on the icon. Right and middle clicks must leave the
  // window hidden.
  for (auto ignored : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    Q_EMIT icon->activated(ignored);
    settle();
    EXPECT_FALSE(window.isVisible()) << "reason " << ignored;
  }
  for (auto restoring : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
    Q_EMIT icon->activated(restoring);
    settle();
    EXPECT_TRUE(window.isVisible()) << "reason " << restoring;
    EXPECT_FALSE(window.isMinimized()) << "reason " << restoring;
    // Hides the window again so that the next reason also starts from a hidden one.
    window.setWindowState(Qt::WindowMinimized);
    settle();
    EXPECT_FALSE(window.isVisible());
  }
}

TEST_F(MainWindowTest, WithoutATrayMinimisingKeepsTheWindow) {
  window.trayAvailable = [] { return false; };
  window.showWindow();
  window.setWindowState(Qt::WindowMinimized);
  settle();
  // Qt counts a minimised window as visible, so this tells minimised apart from hidden. Without an
  // icon a hidden window could not be brought back.
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, MinimisedStartShowsOnlyTheIcon) {
  window.trayAvailable = [] { return true; };
  // Must come before showWindow, which then opens nothing. The icon is added afterwards, so
  // staying hidden cannot depend on its being there already.
  window.setMinimized();
  window.showWindow();
  window.addTrayIcon();
  settle();
  EXPECT_FALSE(window.isVisible());
  Q_EMIT window.trayIcon()->activated(QSystemTrayIcon::Trigger);
  settle();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
}

TEST_F(MainWindowTest, CloseButtonRunsTheClosingPathAndDoesNotHide) {
  window.showWindow();
  settle();
  window.close();
  settle();
  EXPECT_EQ(closeRequests, 1);
  // Qt hides a window whose close event is accepted. Still being visible means the event was
  // turned down and closing was left to closeProgram, which only counts here.
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, IconCarriesTheProgramIconAndTheTipOfTheLastRun) {
  window.addTrayIcon();
  QSystemTrayIcon* icon = window.trayIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->toolTip(), " Grelvane ");
  EXPECT_FALSE(icon->icon().isNull()) << "data/grelvane.ico of the program folder";
  // Set through the state, so this also covers the way from the state to the window's icon.
  state.setTrayTip(" Grelvane - 7 msgs. 8 spam.");
  EXPECT_EQ(icon->toolTip(), " Grelvane - 7 msgs. 8 spam.");
  window.removeTrayIcon();
  EXPECT_EQ(window.trayIcon(), nullptr);
  window.removeTrayIcon();  // removing an icon that is not there does nothing
}

// Filter Mail with the real filter run against the rig's POP3 server.
class FilterMailServerTest : public grelvane::testing::MailRigTest {
 protected:
  // A fatal failure or skip in the base set-up returns only from that function, so it has to be
  // checked here before the rig and user are touched. The lists, the settings and the filter
  // connection are in place before the window is made.
  void SetUp() override {
    MailRigTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    state = &program.state();
    state->settings.POP_SERVER = rig().popServer();
    state->settings.POP_ACCOUNT = user.name;
    state->settings.POP_PASSWORD = user.password;
    program.write("data/friendlist.txt", "friend@example.com\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "");
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    connectFilterRun(*state);
    window = std::make_unique<MainWindow>(*state);
    state->setFace(window.get());
    window->addTrayIcon();
    // One sender is on the friend list and the other on no list, so a run reports "1 msgs. 1
    // spam.": the first figure leaves the spam out.
    rig().deliver(user, {grelvane::testing::MailRig::messageText("Friend <friend@example.com>", "Hi"),
                         grelvane::testing::MailRig::messageText("Pills <offer@spam.test>", "Cheap")});
  }

  // The run goes on the mail worker: the click returns at once, the lines come while the window stays live.
  void clickFilterMail() {
    window->findChild<QPushButton*>("cmdFilterMail")->click();
    // Still under way straight after the click, which shows that the click did not wait for the
    // run.
    EXPECT_TRUE(state->runUnderWay());
    EXPECT_TRUE(grelvane::testing::runEventsUntil([this] { return !state->runUnderWay(); }));
  }
  std::string statusLine() const { return window->findChild<QLabel*>("lblRunStatus")->text().toStdString(); }
  std::string iconTip() const { return window->trayIcon()->toolTip().toStdString(); }

  // The window is declared last so that it is destroyed before the program folder and the state in
  // it.
  TempProgramFolder program;
  AppState* state = nullptr;
  std::unique_ptr<MainWindow> window;
};

TEST_F(FilterMailServerTest, ClickRunsTheFilterAndLogsItsLines) {
  ASSERT_TRUE(state->ckTestMode.isOn());
  // Remembers the length of the log so that only lines added after this point are compared.
  std::size_t mark = state->log.windowText().size();
  clickFilterMail();
  EXPECT_EQ(grelvane::testing::loggedMessages(state->log, mark), (std::vector<std::string>{
                                   "Filter mail (user request)",
                                   "Removing spam from Pills <offer@spam.test>",
                                   "**TEST MODE: Msg copied to SpamBox, not removed from InBox",
                                   "Mail filtered: 1 msgs. 1 spam.",
                               }));
  const std::string summary = lastRunText(state->lastRunEnd);
  // The part before ": M" is cut off and not compared; the status line and the tip are then
  // checked against the full text.
  EXPECT_EQ(summary.substr(summary.find(": M")), ": Mail filtered: 1 msgs. 1 spam.");
  EXPECT_EQ(statusLine(), summary);
  EXPECT_EQ(iconTip(), " Grelvane - 1 msgs. 1 spam.\n" + summary);
  EXPECT_EQ(rig().serverUidls(user).size(), 2u) << "test mode leaves the spam on the server";

  // Switches test mode off. The spam is still on the server, so the second run finds it again and
  // this time removes it, leaving one message of two.
  window->findChild<QCheckBox*>("ckTestMode")->click();
  mark = state->log.windowText().size();
  clickFilterMail();
  EXPECT_EQ(grelvane::testing::loggedMessages(state->log, mark), (std::vector<std::string>{
                                   "Filter mail (user request)",
                                   "Removing spam from Pills <offer@spam.test>",
                                   "Mail filtered: 1 msgs. 1 spam.",
                               }));
  EXPECT_EQ(rig().serverUidls(user).size(), 1u) << "outside test mode the spam is gone from the server";
}

// What the status line showed during a real run, in order: the request, the log-on, the listing, the messages
// listed and the last figures (the throttle may let more through in between), then the run's end line; the icon's
// tip said the same.
TEST_F(FilterMailServerTest, StatusLineAndIconTipShowTheRunAsItGoesAndHowItEnded) {
  // Stands between the state and the window: each text is recorded and then passed on, so the real
  // label and icon are still updated and can be checked at the end.
  struct Watch : DesktopFace {
    MainWindow& window;
    std::vector<std::string> statuses, tips;
    explicit Watch(MainWindow& w) : window(w) {}
    void setRunStatus(const std::string& status) override {
      statuses.push_back(status);
      window.setRunStatus(status);
    }
    void setTrayTip(const std::string& tip) override {
      tips.push_back(tip);
      window.setTrayTip(tip);
    }
  } watch(*window);
  state->setFace(&watch);
  clickFilterMail();
  // The recorder is local to this test while the state outlives it, so the window is made the face
  // again.
  state->setFace(window.get());

  const std::string summary = lastRunText(state->lastRunEnd);
  // The spam is fetched while the listing still comes in: the first figures are those of the listing's end.
  ASSERT_GE(watch.statuses.size(), 5u);
  EXPECT_EQ(watch.statuses[0], "Checking: waiting to start");
  EXPECT_EQ(watch.statuses[1], "Checking: logging onto the POP3 server");
  EXPECT_EQ(watch.statuses[2], "Checking: listing the messages on the POP3 server");
  const std::string& first = watch.statuses[3];
  EXPECT_TRUE((first.starts_with("Checking: ") && first.ends_with(" of 2 listed, 0 spam copied")) ||
              first == "Checking: 2 of 2 listed, 1 spam copied")
      << watch.statuses[3];
  // With the fewest possible texts, five, this is the same entry as statuses[3]: the first figures
  // are then already the last ones.
  EXPECT_EQ(watch.statuses.end()[-2], "Checking: 2 of 2 listed, 1 spam copied");
  EXPECT_EQ(watch.statuses.back(), summary);
  EXPECT_EQ(watch.tips.back(), " Grelvane - 1 msgs. 1 spam.\n" + summary);
  // Each status must have been the last line of some tip; how many tips there were, and their
  // order, is not compared.
  for (const std::string& status : watch.statuses)
    EXPECT_TRUE(std::any_of(watch.tips.begin(), watch.tips.end(),
                            [&status](const std::string& tip) { return tip.ends_with("\n" + status); }))
        << "the icon showed " << status;
  EXPECT_EQ(statusLine(), summary);
  EXPECT_EQ(iconTip(), " Grelvane - 1 msgs. 1 spam.\n" + summary);
}

TEST_F(FilterMailServerTest, ARunThatCannotLogOnSaysSoInTheStatusLineAndTheTip) {
  state->settings.POP_PASSWORD = "wrong";
  clickFilterMail();
  EXPECT_EQ(state->lastRunEnd.line, "**Cannot log onto POP3 server. Will try again in 30 mins.");
  EXPECT_EQ(statusLine(), lastRunText(state->lastRunEnd));
  // No mail was counted, so the first line of the tip stays the bare name and the failure follows
  // below it.
  EXPECT_EQ(iconTip(), " Grelvane \n" + lastRunText(state->lastRunEnd));
}

}  // namespace
}  // namespace grelvane
