/*
 * Picks the state folder from where the executable lies, falling back step by step when the
 * environment gives no absolute path.
 */
#include "platform/program_home.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace grelvane::platform {
namespace {

std::string userDataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative path is ignored, as it would depend on the working directory.
  if (dataHome && *dataHome == '/') return dataHome;
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.local/share";
  const passwd* user = ::getpwuid(::geteuid());  // a service manager may start us without HOME
  return std::string(user ? user->pw_dir : "") + "/.local/share";
}

}  // namespace

ProgramHome programHomeFor(const std::string& executableFolder) {
  const QDir folder(QString::fromStdString(executableFolder));
  // /usr/bin gives /usr/share/grelvane/data: cleanPath resolves the ".." in the text alone,
  // without looking at the disk.
  const QString shipped = QDir::cleanPath(folder.filePath("../share/grelvane/data"));
  if (folder.dirName() != "bin" || !QFileInfo(shipped).isDir()) return {executableFolder, ""};
  return {userDataFolder() + "/grelvane", shipped.toStdString()};
}

}  // namespace grelvane::platform
