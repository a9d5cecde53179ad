#include "platform/program_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/private_files.h"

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

// Empty when every folder of the path exists now; what is made is the user's alone.
std::string makeFolders(const QString& folder) {
  QString path;
  for (const QString& part : folder.split('/', Qt::SkipEmptyParts)) {
    path += "/" + part;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
      return path.toStdString() + ": " + std::strerror(errno);
  }
  return "";
}

std::string writableProblem(const std::string& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return "";
  return folder + " is not writable: " + std::strerror(errno);
}

// The instances' homes lie beside the usual home's own folders (the template unit's homes are its subfolders):
// a home named data or spam there would mix its files with that home's lists or SpamBox, whichever starts first.
std::string nestingProblem(const QString& folder, const std::string& usualHome) {
  const QFileInfo home(folder);
  if (home.fileName() != "data" && home.fileName() != "spam") return "";
  const QDir parent = home.dir();
  bool isHome = parent.path().toStdString() == usualHome;
  for (const char* mark : {"Grelvane.ini", "Grelvane.log", "grelvane.lock"}) isHome = isHome || parent.exists(mark);
  if (!isHome) return "";
  return folder.toStdString() + " is a folder of the Grelvane home " + parent.path().toStdString();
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

ProgramHome programHomeFor(const std::string& executableFolder, const std::string& namedHome) {
  const ProgramHome usual = programHomeFor(executableFolder);
  if (namedHome.empty()) return usual;
  if (namedHome == executableFolder) return {namedHome, ""};
  return {namedHome, usual.shippedData.empty() ? executableFolder + "/data" : usual.shippedData};
}

NamedHome namedHomeCheck(const std::string& given, const std::string& usualHome, bool make) {
  if (given.empty()) return {"", "no home folder was named"};
  const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(given)));
  const std::string path = folder.toStdString();
  std::string problem = nestingProblem(folder, usualHome);
  if (problem.empty() && make) problem = makeFolders(folder);
  if (problem.empty()) problem = privateFolderProblem(path);
  if (problem.empty()) problem = writableProblem(path);
  if (!problem.empty()) return {path, problem};
  return {QFileInfo(folder).canonicalFilePath().toStdString(), ""};
}

std::string homeDigest(const std::string& folder) {
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha256);
  return digest.toHex().left(16).toStdString();  // short, so that a socket path stays within its limit
}

}  // namespace grelvane::platform
