#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "app/desktop_face.h"
#include "app/logon_pace.h"
#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "base/switch.h"
#include "filter/run_progress.h"
#include "filter/shown_rows.h"
#include "mail/inbox.h"
#include "mail/mail_client.h"
#include "mail/spambox.h"
#include "oauth/oauth2_tokens.h"
#include "oauth/sign_in.h"
#include "oauth/sign_in_device.h"
#include "platform/autostart_entry.h"
#include "platform/worker_thread.h"
#include "web/web_session.h"

namespace grelvane {

// The program's state that the main window shows and edits: settings, switches, counters, the web session, the
// row tables, the timers. One instance per process (tests make their own).
class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(std::string programFolder);

  ProgramFolder folder;
  Settings settings;
  MinuteBounds bounds;
  EventLog log;

  // Live values of ACTIVATE_START, START_MINIMIZED, TEST_MODE; Autostart mirrors the autostart entry.
  Switch ckActive{false};
  Switch ckStartMinimized{false};
  Switch ckTestMode{true};
  Switch ckAutostart{false};
  // The executable, when it runs for a home of its own (--home): its autostart entry starts it with that home.
  std::string ownHomeExecutable;
  platform::AutostartEntry autostartEntry() const;

  int32_t filterMinutes = 0;
  WebSession web;
  bool alreadyRunning = false;

  // Host part of the web address shown to the user (start message, Launch, About): reachable from this machine.
  std::string listenHost = "127.0.0.1";
  // Whether the web interface was started for HTTPS (HTTP_TLS_CERT and HTTP_TLS_KEY at the start).
  bool webTls = false;
  std::string webAddress() const {
    return (webTls ? "https://" : "http://") + listenHost + ":" + std::to_string(settings.listenPort);
  }
  // The port the web listener bound at the start; a changed HTTP_PORT_CFG takes effect only at the next start.
  int32_t boundPort = 0;
  int32_t listeningPort() const { return boundPort ? boundPort : settings.listenPort; }

  // What every mail client logs to and signs in with: the log and the OAuth2 token cache of the program folder; its
  // POP3 log-ons come back here for the pace of the automatic runs.
  const MailServices mailServices{
      [this](const std::string& line) { log.LogWindowAdd(line); }, &oauth2Tokens,
      [this](const PopLogonPace& logon) { platform::runOnThreadOf(this, [this, logon] { popLoggedOn(logon); }); }};
  OAuth2TokenCache oauth2Tokens{folder.root, mailServices.logNotice};
  // The OAuth2 sign-ins of the settings page and the settings dialog.
  BrowserSignIn browserSignIn{oauth2Tokens, log};
  DeviceSignIn deviceSignIn{oauth2Tokens, log, httpWorker};

  int16_t mailTimeout = 30;  // seconds for each network step of a mail server operation
  // What the box pages show, as last read; a job that lists the server hands its listing back to be stored here.
  InboxSnapshot inbox;
  SpamboxSnapshot spambox;
  // One set of row tables per box page: a SpamBox page must never change what an Inbox box deletes.
  ShownRows inboxRows;
  ShownRows spamboxRows;

  // The program's clock: the minute counter, the filter poll and the session poll.
  QTimer minuteTick;
  QTimer filterPoll;
  QTimer sessionPoll;
  void onMinuteTick();
  void onFilterPoll();
  void onSessionPoll();
  // Re-arms the two polls from CHECK_MIN and SESSION_MIN.
  void armPollTimers();
  // When the POP3 server takes the next log-on: an automatic run that falls due sooner waits for a later poll.
  LogonPace logonPace;
  std::function<LogonPace::Clock::time_point()> paceClock = LogonPace::Clock::now;
  // A POP3 log-on of any operation, on this thread.
  void popLoggedOn(const PopLogonPace& logon);

  // Starts a filter run, which calls `finished` with its last line on this thread once that line is logged; wired
  // by the program to the filter module (tests put their own).
  using RunFinished = std::function<void(const std::string& line)>;
  std::function<void(RunFinished finished)> runFilter;
  // A run the user asked for (the Filter Mail button, the control command, the web): logged as such, then run.
  // `ended` runs on this thread once the run's last line is logged; at once, after kRunInProgressLine, when a run
  // is under way already.
  void filterOnRequest(std::function<void()> ended = {});
  // New mail reported by the IMAP watch: a run now, or, while one is under way, one more once it has ended.
  void newMailArrived();
  // One run at a time: a request while one is under way is answered with kRunInProgressLine.
  bool runUnderWay() const { return runUnderWay_; }
  // "Watching INBOX" while the IMAP watch idles on the folder; empty otherwise. Set on this thread; the window
  // shows it beside the run status.
  const std::string& watchStatus() const { return watchStatus_; }
  void setWatchStatus(std::string status);
  // Called once the settings were loaded or are being saved (the IMAP watch follows them).
  std::function<void()> settingsChanged;
  std::time_t runUnderWaySince() const { return runSince_; }

  // How the latest filter run ended; `count` tells a caller whether a run ended since it last looked.
  struct RunEnd {
    long count = 0;
    std::time_t when = 0;
    std::string line;
  };
  RunEnd lastRunEnd;
  // Runs the closing path; wired by the program (the Exit menu item and the web interface use it).
  std::function<void()> closeProgram;

  DesktopFace* face();
  // nullptr goes back to the headless face, which shows nothing.
  void setFace(DesktopFace* face) { face_ = face ? face : &headless_; }

  // The tip as the last run set it, " Grelvane - 7 msgs. 8 spam."; the icon shows it with the run status below.
  const std::string& trayTip() const { return trayTip_; }
  void setTrayTip(const std::string& tip);
  std::string trayToolTip() const;

  // What the window's status line says: the progress of the run under way, else how the last run ended.
  std::string runStatus() const;
  // A run's progress, on this thread; the run posts it here.
  void showRunProgress(const RunProgress& progress);

  // Where the jobs that wait run (see platform/worker_thread.h): the mail worker runs every POP3 and SMTP session,
  // one at a time, so two sessions never overlap; the HTTP worker runs the HTTP client calls, so that a notice or
  // a token endpoint never waits behind a filter run. Declared after the log, so they end before it does.
  platform::WorkerThread mailWorker{"mail"};
  platform::WorkerThread httpWorker{"http"};

 private:
  void connectSwitchLogLines();
  bool serverAsksToWait() const;
  void startFilterRun(std::function<void()> ended);
  void filterRunEnded(const std::string& line);
  void setRunStatus(std::string status);

  DesktopFace headless_;
  DesktopFace* face_ = &headless_;
  std::string trayTip_ = " Grelvane ";
  std::string runStatus_;  // empty until the first run is asked for
  std::string watchStatus_;
  bool runUnderWay_ = false;
  bool runAgain_ = false;  // new mail came during the run under way
  std::time_t runSince_ = 0;
};

// "Last filter run ended <time>: <its last line>".
std::string lastRunText(const AppState::RunEnd& end);
inline const std::string kNoRunEndedText = "No filter run has ended since the start.";

}  // namespace grelvane
