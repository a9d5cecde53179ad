/*
 * Drives a program under test through two kinds of child process: one long-lived instance held in
 * process_, and short control runs that command() starts beside it. Both use the same executable,
 * environment and home arguments, so a control run addresses the instance that start() launched.
 * The wait functions poll the state folder or a control run every 20 ms, and give up early once
 * process_ is not running, so start() has to come before them.
 */
#include "support/program_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

namespace grelvane::testing {

ProgramProcess::ProgramProcess(TempProgramFolder& folder, const std::string& home)
    : folder_(folder), stateFolder_(home.empty() ? folder.root() : home), process_(std::make_unique<QProcess>()) {
  if (!home.empty()) homeArguments_ = {"--home", QString::fromStdString(home)};
  const QString target = QString::fromStdString(folder_.path("grelvane"));
  // The copy is made only when missing, so a second object on the same folder, say for a restart,
  // reuses the executable.
  if (!QFile::exists(target)) QFile::copy(QString(GRELVANE_PROGRAM_DIR) + "/grelvane", target);
}

ProgramProcess::~ProgramProcess() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

QProcessEnvironment ProgramProcess::environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder_.configHome()));
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_.runtimeHome()));
  return environment;
}

void ProgramProcess::start() {
  process_->setProcessEnvironment(environment());
  process_->setWorkingDirectory(QString::fromStdString(folder_.root()));
  process_->start(QString::fromStdString(folder_.path("grelvane")), homeArguments_);
  process_->waitForStarted(5000);
}

ProgramProcess::CommandResult ProgramProcess::command(const QStringList& arguments, int timeoutMs,
                                                      const std::string& input) {
  QProcess run;
  run.setProcessEnvironment(environment());
  run.start(QString::fromStdString(folder_.path("grelvane")), homeArguments_ + arguments);
  run.write(input.data(), static_cast<qint64>(input.size()));
  // Closing the channel gives the program end of input after the buffered bytes; otherwise a
  // command reading to the end would wait until the timeout.
  run.closeWriteChannel();
  if (!run.waitForFinished(timeoutMs)) {
    run.kill();
    run.waitForFinished(5000);
    return {};
  }
  // A crashed run reports -1, as does one that timed out, but keeps the output it wrote.
  return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, run.readAllStandardOutput().toStdString(),
          run.readAllStandardError().toStdString()};
}

std::string ProgramProcess::read(const std::string& relative) const {
  QFile file(QString::fromStdString(stateFolder_ + "/" + relative));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
}

bool ProgramProcess::waitForLog(const std::string& text, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    if (read("Grelvane.log").find(text) != std::string::npos) return true;
    // Reads the log again, because the text may have been written between the first read and the
    // end of the process.
    if (process_->state() == QProcess::NotRunning) return read("Grelvane.log").find(text) != std::string::npos;
    QThread::msleep(20);
  }
  return false;
}

bool ProgramProcess::waitForFile(const std::string& relative, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  const QString path = QString::fromStdString(stateFolder_ + "/" + relative);
  while (!QFile::exists(path)) {
    if (clock.elapsed() > timeoutMs || process_->state() == QProcess::NotRunning) return QFile::exists(path);
    QThread::msleep(20);
  }
  return true;
}

bool ProgramProcess::waitUntilServing(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (command({"--status"}).exitCode != 0) {
    // The limit is checked between probes only; a probe that hangs runs to its own timeout in
    // command().
    if (clock.elapsed() > timeoutMs || process_->state() == QProcess::NotRunning) return false;
    QThread::msleep(20);
  }
  return true;
}

uint16_t ProgramProcess::webPort() {
  static const QRegularExpression address("^Web interface: https?://[^\\s]*:(\\d+)$",
                                          QRegularExpression::MultilineOption);
  const auto match = address.match(QString::fromStdString(command({"--status"}).standardOutput));
  return match.hasMatch() ? match.captured(1).toUShort() : 0;
}

void ProgramProcess::terminate() { process_->terminate(); }

// Needs a running process: processId() is 0 otherwise, and kill with 0 signals the caller's own
// process group.
void ProgramProcess::interrupt() { ::kill(static_cast<pid_t>(process_->processId()), SIGINT); }

void ProgramProcess::kill() {
  process_->kill();
  process_->waitForFinished(5000);
}

bool ProgramProcess::waitForExit(int timeoutMs) { return process_->waitForFinished(timeoutMs); }

std::string ProgramProcess::standardError() { return process_->readAllStandardError().toStdString(); }

std::string ProgramProcess::standardOutput() { return process_->readAllStandardOutput().toStdString(); }

}  // namespace grelvane::testing
