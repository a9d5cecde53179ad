#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/app_state.h"
#include "app/config.h"
#include "platform/data_protection.h"
#include "platform/file_draft.h"
#include "platform/instance_lock.h"
#include "platform/private_files.h"
#include "platform/user_notice.h"
#include "platform/worker_thread.h"
#include "version.h"

namespace grelvane {
namespace {

constexpr int kRefusalPauseMs = 5000;
constexpr int kWorkerPollMs = 20;  // the refusal stays on screen this long before the instance closes
constexpr const char* kListFiles[] = {"enemylist.txt", "friendlist.txt", "subjectlist.txt"};
constexpr const char* kTemplates[] = {"config.htm", "inbox.htm", "list.htm", "login.htm", "spambox.htm", "top.inc"};

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

void endAtOnce(int exitCode) {
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace

Program::Program(AppState& state)
    : endProcess(endAtOnce), state_(state), instanceLock_(std::make_unique<platform::InstanceLock>(state.folder.root)) {}

Program::~Program() = default;

std::string Program::startMessage(const AppState& state) {
  return "Grelvane started: " + EventLog::timestamp(std::time(nullptr)) + "\r\n" +
         "To access on this computer, open a webbrowser and use the address: " + state.webAddress() + "\r\n";
}

void Program::prepareProgramFolder() {
  if (!exists(state_.folder.spamDir())) {
    QDir().mkpath(QString::fromStdString(state_.folder.spamDir()));
    state_.log.LogWindowAdd("Creating spam subdirectory...");
  }
  if (templatesInstall) templatesInstall();
  for (const char* name : kListFiles) platform::createEmptyFile(state_.folder.dataFile(name));
  // Files made before their folders and files were kept private.
  platform::makePrivate(settingsFilePath(state_.folder.root));
  platform::makePrivate(QFileInfo(QString::fromStdString(platform::DataProtection::defaultKeyFile()))
                            .absolutePath()
                            .toStdString());
}

bool Program::templatesInstalled() const {
  for (const char* name : kTemplates)
    if (!exists(state_.folder.dataFile(name))) return false;
  return true;
}

// The lines of a start that must not go on: another instance holds the folder, or the lock cannot be written.
std::string Program::instanceRefusal() {
  switch (instanceLock_->acquire()) {
    case platform::InstanceLock::Result::Acquired: return "";
    case platform::InstanceLock::Result::HeldByAnother:
      return "***Grelvane is already running! This instance will terminate in 5 seconds.";
    case platform::InstanceLock::Result::CannotWrite: break;
  }
  return "**Cannot write the lock file " + instanceLock_->path() + ": " + instanceLock_->problem() +
         ". This instance will terminate in 5 seconds.";
}

void Program::titlebarUpdate() {
  state_.face()->setTitle(std::string("Grelvane (v") + kVersionText + ")");
}

void Program::startUp() {
  // The clock runs from the start; the polls tick every second until the settings set their periods.
  state_.minuteTick.start();
  state_.filterPoll.start();
  state_.sessionPoll.start();
  state_.log.LogWindowAdd(std::string("***Grelvane started: version ") + kVersionText + ", process " +
                          std::to_string(QCoreApplication::applicationPid()) + "***");
  prepareProgramFolder();
  state_.bounds = MinuteBounds{};
  state_.settings.listenPort = 7000;
  state_.mailTimeout = 30;
  configLoad(state_);
  settingsLoaded_ = true;
  if (listenerStart) listenerStart();
  if (state_.settings.START_MINIMIZED) state_.face()->setMinimized();
  state_.log.replaceWindowText(startMessage(state_));
  if (!templatesInstalled()) {
    platform::messageBoxThen("Grelvane", kMissingFilesText, [this] { closingPath(); });
    return;
  }
  state_.face()->showWindow();
  state_.face()->addTrayIcon();
  titlebarUpdate();
  if (const std::string refusal = instanceRefusal(); !refusal.empty()) {
    refuseToRun(refusal);
    return;
  }
  clearKilledInstanceDrafts(state_.folder);
  // A first start leaves a settings file to edit, not only the first stop.
  if (!exists(settingsFilePath(state_.folder.root))) configSave(state_);
  if (instanceHeld) instanceHeld();
  state_.filterMinutes = state_.settings.CHECK_MIN - 2;
}

void Program::refuseToRun(const std::string& refusal) {
  state_.alreadyRunning = true;
  platform::beep();
  state_.log.LogWindowAdd(" ");
  state_.log.LogWindowAdd(refusal);
  QTimer::singleShot(kRefusalPauseMs, &state_, [this] { closingPath(); });
}

void Program::closingPath() {
  if (closing_) return;  // a second trigger (a signal, --stop) while the closing path waits for the workers
  closing_ = true;
  state_.filterPoll.stop();
  // The jobs under way end at their next step and none new starts; the event loop goes on meanwhile.
  state_.mailWorker.requestStop();
  state_.httpWorker.requestStop();
  closingClock_.start();
  awaitWorkers();
}

// Polls instead of waiting, so the window, the web interface and the control socket stay live. A job that does
// not end within the grace time is cut off with the process: its files are drafts until they are complete.
void Program::awaitWorkers() {
  const bool busy = state_.mailWorker.busy() || state_.httpWorker.busy();
  if (busy && closingClock_.elapsed() < workerGraceMs) {
    QTimer::singleShot(kWorkerPollMs, &state_, [this] { awaitWorkers(); });
    return;
  }
  // Queued behind the last lines the jobs logged, so those reach the log before the closing lines.
  platform::runOnThreadOf(&state_, [this] { endProgram(); });
}

void Program::endProgram() {
  // A turned-away instance must not read as the running one closing.
  state_.log.LogWindowAdd(state_.alreadyRunning ? kTurnedAwayClosingText : "***Closing Grelvane***");
  state_.log.LogWindowAdd("************************");
  state_.face()->removeTrayIcon();
  // Until the settings have been read, the record holds defaults that must not replace the user's file.
  if (!state_.alreadyRunning && settingsLoaded_) configSave(state_);
  if (instanceReleasing) instanceReleasing();
  instanceLock_.reset();  // the process ends without unwinding: let go of the program folder now
  endProcess(0);
}

void clearKilledInstanceDrafts(const ProgramFolder& folder) {
  for (const std::string& written : {folder.root, folder.dataDir(), folder.spamDir()})
    platform::removeAbandonedDrafts(written);
}

}  // namespace grelvane
