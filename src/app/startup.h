#pragma once

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>

#include "base/program_folder.h"

namespace grelvane {

class AppState;
namespace platform { class InstanceLock; }

// The program's entry and exit: start-up prepares the program folder, loads the settings, starts the web
// listener, shows the window and icon, refuses a second instance; the closing path logs, saves and ends.
class Program {
 public:
  explicit Program(AppState& state);
  ~Program();

  // Runs every start-up step; may end the process through the closing path (missing files, second instance).
  void startUp();
  // Stops the workers' jobs and, once they ended (or workerGraceMs passed), logs the closing lines, removes the
  // icon, saves the settings (unless a second instance, or a stop before they were read) and ends the process.
  // Returns at once: the rest runs from the event loop.
  void closingPath();
  int workerGraceMs = 8000;

  // Starts the web listener; it may move settings.listenPort to the port really in use.
  std::function<void()> listenerStart;
  // Brings the installed templates into the program folder, where they come from a package.
  std::function<void()> templatesInstall;
  // Runs once the instance holds its program folder (a second instance never gets here).
  std::function<void()> instanceHeld;
  // Runs on the closing path while the instance still holds its program folder.
  std::function<void()> instanceReleasing;
  // Ends the process at once; tests replace it.
  std::function<void(int exitCode)> endProcess;

  static constexpr const char* kMissingFilesText = "Missing installation files. Please reinstall.";
  static constexpr const char* kTurnedAwayClosingText = "***Closing this instance of Grelvane; it did not start***";
  static std::string startMessage(const AppState& state);

 private:
  void prepareProgramFolder();
  bool templatesInstalled() const;
  std::string instanceRefusal();
  void refuseToRun(const std::string& refusal);
  void titlebarUpdate();
  void awaitWorkers();
  void endProgram();

  AppState& state_;
  std::unique_ptr<platform::InstanceLock> instanceLock_;
  bool closing_ = false;
  QElapsedTimer closingClock_;
  bool settingsLoaded_ = false;
};

// Removes what a killed instance left half written in the program folder. Only while the instance lock is held:
// then no other process writes drafts there.
void clearKilledInstanceDrafts(const ProgramFolder& folder);

}  // namespace grelvane
