#pragma once

#include <QProcess>
#include <memory>
#include <string>

#include "support/temp_program.h"

namespace grelvane::testing {

// The real grelvane executable, copied into a temporary program folder and run on the offscreen platform with
// the user's config folder inside the same temporary tree. Given a home, it runs with "--home HOME" (its start and
// its commands alike), and the files it waits for are the home's.
class ProgramProcess {
 public:
  explicit ProgramProcess(TempProgramFolder& folder, const std::string& home = {});
  ~ProgramProcess();

  void start();
  // The file of the program's state folder (the home, or the program folder); empty when missing.
  std::string read(const std::string& relative) const;
  // Waits until the log file holds `text` (true) or `timeoutMs` passed (false).
  bool waitForLog(const std::string& text, int timeoutMs = 10000);
  // Waits until the file exists in the program folder; the instance lock appears when start-up is complete.
  bool waitForFile(const std::string& relative, int timeoutMs = 10000);
  bool waitUntilStarted() { return waitForFile("grelvane.lock"); }
  // Waits until the instance answers --status: its start-up has run to the end.
  bool waitUntilServing(int timeoutMs = 10000);
  void terminate();  // SIGTERM
  void interrupt();  // SIGINT, as Ctrl+C in a terminal
  void kill();       // SIGKILL: a crash, with no closing path
  qint64 processId() const { return process_->processId(); }
  bool waitForExit(int timeoutMs = 10000);
  int exitCode() const { return process_->exitCode(); }
  std::string standardError();
  std::string standardOutput();

  // The folder's grelvane run to its end with these arguments (a control command, --explain), in the same
  // environment, with `input` on its standard input.
  struct CommandResult {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
  };
  CommandResult command(const QStringList& arguments, int timeoutMs = 30000, const std::string& input = {});
  // The port the running program's web interface listens on, as --status gives it (0 when it gives none): a port
  // a test chose may have been taken meanwhile, and then the program listens on the next free one.
  uint16_t webPort();

 private:
  QProcessEnvironment environment() const;

  TempProgramFolder& folder_;
  std::string stateFolder_;
  QStringList homeArguments_;
  std::unique_ptr<QProcess> process_;
};

}  // namespace grelvane::testing
