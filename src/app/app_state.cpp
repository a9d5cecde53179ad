/*
 * Turns elapsed minutes, user requests and new mail into filter runs and passes their status to
 * the window. All three ways lead to startFilterRun, which lets one run through at a time;
 * filterRunEnded clears the mark, records the last line and may queue one more run. The run flags
 * have no lock, so the methods that use them belong on the event loop thread. The polls take their
 * intervals from the settings, so armPollTimers has to follow a change of these.
 */
#include "app/app_state.h"

#include "filter/mail_filter.h"

namespace grelvane {

// The log takes its path from the folder, which is declared before it and so is constructed first.
// Setting an interval does not start a timer; the one-second polls hold until armPollTimers
// replaces them.
AppState::AppState(std::string programFolder) : folder{std::move(programFolder)}, log(folder.logFile()) {
  minuteTick.setInterval(60000);
  filterPoll.setInterval(1000);
  sessionPoll.setInterval(1000);
  connect(&minuteTick, &QTimer::timeout, this, &AppState::onMinuteTick);
  connect(&filterPoll, &QTimer::timeout, this, &AppState::onFilterPoll);
  connect(&sessionPoll, &QTimer::timeout, this, &AppState::onSessionPoll);
  connectSwitchLogLines();
}

void AppState::connectSwitchLogLines() {
  ckActive.onChange([this](bool on) {
    log.LogWindowAdd(on ? "Automatic mail filtering on" : "Automatic mail filtering off");
  });
  ckStartMinimized.onChange([this](bool on) {
    log.LogWindowAdd(on ? "Grelvane will start with window minimized" : "Grelvane will start with window open");
  });
  ckTestMode.onChange([this](bool on) {
    log.LogWindowAdd(on ? "Test mode on. Spam will not be removed from InBox." : "Test mode off");
  });
  ckAutostart.onChange([this](bool on) {
    const platform::AutostartEntry entry = autostartEntry();
    const bool exists = entry.exists();
    if (on && !exists) entry.create();
    else if (!on && exists) entry.remove();
  });
}

platform::AutostartEntry AppState::autostartEntry() const {
  if (ownHomeExecutable.empty()) return platform::AutostartEntry(folder.root);
  return platform::AutostartEntry::forHome(ownHomeExecutable, folder.root);
}

void AppState::onMinuteTick() {
  if (ckActive.isOn()) ++filterMinutes;
  ++web.sessionMinutes;
}

void AppState::onFilterPoll() {
  if (filterMinutes < settings.CHECK_MIN || serverAsksToWait()) return;
  // Reset before the start, so the next poll does not ask again for the same run; with CHECK_MIN 5
  // the count has to climb from 0 to 5 again.
  filterMinutes = 0;
  startFilterRun({});
}

// A run now would be refused as too soon after the last log-on ([LOGIN-DELAY]); the count stays due, so a later
// poll starts it.
bool AppState::serverAsksToWait() const {
  return !imapInUse(settings) &&
         logonPace.waitAt(settings.POP_SERVER, settings.POP_ACCOUNT, paceClock()) > LogonPace::Clock::duration::zero();
}

void AppState::popLoggedOn(const PopLogonPace& logon) {
  platform::requireEventLoopThread("a POP3 log-on's pace");
  logonPace.record(logon, paceClock());
  const std::string slower = logonPace.slowerThanChecks(settings.CHECK_MIN);
  if (!slower.empty()) log.LogWindowAdd(slower);
}

void AppState::filterOnRequest(std::function<void()> ended) {
  log.LogWindowAdd("Filter mail (user request)");
  startFilterRun(std::move(ended));
}

void AppState::startFilterRun(std::function<void()> ended) {
  platform::requireEventLoopThread("a filter run request");
  // A turned-away instance only waits to close: the running one owns the mailbox and the SpamBox.
  if (!runFilter || alreadyRunning) {
    if (ended) ended();
    return;
  }
  if (runUnderWay_) {
    log.LogWindowAdd(kRunInProgressLine);
    if (ended) ended();
    return;
  }
  // Set before runFilter is called, since a run on this thread can end inside that call; set
  // afterwards, it would undo filterRunEnded and turn away every later run.
  runUnderWay_ = true;
  runSince_ = std::time(nullptr);
  // Until the mail worker takes the run up (it may be busy with a box page's listing).
  setRunStatus("Checking: waiting to start");
  runFilter([this, ended = std::move(ended)](const std::string& line) {
    // The end is recorded before `ended` runs, because callers read lastRunEnd there.
    filterRunEnded(line);
    if (ended) ended();
  });
}

void AppState::newMailArrived() {
  platform::requireEventLoopThread("new mail");
  if (runUnderWay_) runAgain_ = true;
  else startFilterRun({});
}

void AppState::filterRunEnded(const std::string& line) {
  runUnderWay_ = false;
  if (runAgain_) {
    runAgain_ = false;
    // Posted, so this run's end is recorded first. It goes through newMailArrived so that, if
    // another run has begun by then, the mail is remembered again instead of being answered with
    // the in-progress line.
    platform::runOnThreadOf(this, [this] { newMailArrived(); });
  }
  lastRunEnd = RunEnd{lastRunEnd.count + 1, std::time(nullptr), line};
  setRunStatus(lastRunText(lastRunEnd));
}

void AppState::showRunProgress(const RunProgress& progress) {
  platform::requireEventLoopThread("a filter run's progress");
  setRunStatus(progressText(progress));
}

std::string AppState::runStatus() const { return runStatus_.empty() ? kNoRunEndedText : runStatus_; }

void AppState::setRunStatus(std::string status) {
  runStatus_ = std::move(status);
  face_->setRunStatus(runStatus_);
  face_->setTrayTip(trayToolTip());
}

void AppState::setWatchStatus(std::string status) {
  platform::requireEventLoopThread("the IMAP watch status");
  watchStatus_ = std::move(status);
  face_->setWatchStatus(watchStatus_);
}

void AppState::onSessionPoll() {
  web.poll(settings.SESSION_MIN);
}

void AppState::armPollTimers() {
  // As many seconds between polls as the setting has minutes: CHECK_MIN 5 polls every 5000 ms, so
  // a due run is noticed within about five seconds.
  filterPoll.setInterval(settings.CHECK_MIN * 1000);
  sessionPoll.setInterval(settings.SESSION_MIN * 1000);
}

DesktopFace* AppState::face() { return face_; }

void AppState::setTrayTip(const std::string& tip) {
  trayTip_ = tip;
  face_->setTrayTip(trayToolTip());
}

std::string AppState::trayToolTip() const {
  return runStatus_.empty() ? trayTip_ : trayTip_ + "\n" + runStatus_;
}

std::string lastRunText(const AppState::RunEnd& end) {
  return "Last filter run ended " + EventLog::timestamp(end.when) + ": " + end.line;
}

}  // namespace grelvane
