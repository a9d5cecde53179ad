/*
 * Lays out a throwaway program folder with config and runtime folders beside it, and points
 * XDG_CONFIG_HOME at the temporary config folder from constructor to destructor. The AppState is
 * made late, on the tree as the test has filled it by then. The variable belongs to the whole
 * process, so nested folders have to be destroyed in reverse order of their making.
 */
#include "support/temp_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace grelvane::testing {

void installTemplates(const std::string& dataFolder) {
  const QDir source(QString(GRELVANE_SOURCE_DIR) + "/data");
  QDir().mkpath(QString::fromStdString(dataFolder));
  // QFile::copy does not overwrite, so a file already there keeps its content; subfolders are not
  // copied.
  for (const QString& name : source.entryList(QDir::Files))
    QFile::copy(source.filePath(name), QString::fromStdString(dataFolder) + "/" + name);
}

TempProgramFolder::TempProgramFolder(Templates templates) {
  root_ = dir_.path().toStdString() + "/program";
  configHome_ = dir_.path().toStdString() + "/config";
  runtimeHome_ = dir_.path().toStdString() + "/runtime";
  QDir().mkpath(QString::fromStdString(root_ + "/data"));
  QDir().mkpath(QString::fromStdString(configHome_));
  QDir().mkpath(QString::fromStdString(runtimeHome_));
  if (templates == Templates::Installed) installTemplates(root_ + "/data");
  if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
    hadConfigHome_ = true;
    // Copied into a string, because setenv below may invalidate the pointer from getenv.
    previousConfigHome_ = previous;
  }
  setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
}

TempProgramFolder::~TempProgramFolder() {
  // The AppState goes first, while XDG_CONFIG_HOME still names the temporary folder; dir_ deletes
  // the tree after this body.
  state_.reset();
  if (hadConfigHome_) setenv("XDG_CONFIG_HOME", previousConfigHome_.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

void TempProgramFolder::write(const std::string& relative, const std::string& bytes) const {
  const std::string full = path(relative);
  QDir().mkpath(QFileInfo(QString::fromStdString(full)).absolutePath());
  std::ofstream(full, std::ios::binary) << bytes;
}

std::string TempProgramFolder::read(const std::string& relative) const {
  std::ifstream file(path(relative), std::ios::binary);
  std::ostringstream bytes;
  // A missing file reads as an empty string; exists() tells the two apart.
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempProgramFolder::exists(const std::string& relative) const {
  return QFileInfo::exists(QString::fromStdString(path(relative)));
}

AppState& TempProgramFolder::state() {
  if (!state_) state_ = std::make_unique<AppState>(root_);
  return *state_;
}

}  // namespace grelvane::testing
