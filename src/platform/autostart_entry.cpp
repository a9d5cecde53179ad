/*
 * Creates, finds and deletes the desktop entry that starts the program at log-in. The constructors
 * fix command, name, file name and folder; after that exists, create and remove each look at the
 * disk afresh, so an entry changed by other means is noticed.
 */
#include "platform/autostart_entry.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include "platform/atomic_file.h"
#include "platform/program_home.h"

namespace grelvane::platform {
namespace {

// Compares whole names with letter case ignored, so "Grelvane.desktop" counts as
// "grelvane.desktop", and several files can match. A folder that does not exist gives an empty
// list.
QStringList entriesNamedLike(const std::string& entryName, const QString& folder) {
  QStringList found;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (name.compare(QString::fromStdString(entryName), Qt::CaseInsensitive) == 0) found << name;
  return found;
}

// A desktop entry's Exec value is escaped twice: as one quoted argument, then as a string of the key file.
// The quotes take a backslash before " ` $ and \, and a % is doubled so it starts no field code.
std::string quotedArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // For example, /opt/a$b becomes "/opt/a\$b" here, and keyFileString then doubles the
    // backslash, so the file holds "/opt/a\\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

// A key file's string keeps backslashes and control characters only as escapes.
std::string keyFileString(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    // One pass over the input keeps the backslashes added here from being escaped again.
    if (c == '\\') escaped += "\\\\";
    else if (c == '\n') escaped += "\\n";
    else if (c == '\t') escaped += "\\t";
    else if (c == '\r') escaped += "\\r";
    else escaped += c;
  }
  return escaped;
}

}  // namespace

std::string AutostartEntry::defaultFolder() {
  return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart").toStdString();
}

AutostartEntry::AutostartEntry(std::string programFolder, std::string autostartFolder)
    : AutostartEntry({programFolder + "/grelvane"}, "Grelvane", "grelvane.desktop", std::move(autostartFolder)) {}

AutostartEntry::AutostartEntry(std::vector<std::string> command, std::string name, std::string entryName,
                               std::string folder)
    : command_(std::move(command)),
      name_(std::move(name)),
      entryName_(std::move(entryName)),
      folder_(std::move(folder)) {}

AutostartEntry AutostartEntry::forHome(const std::string& executable, const std::string& home,
                                       std::string autostartFolder) {
  // The shown name has just the last folder: /a/mail and /b/mail are both "Grelvane (mail)". The
  // file name is made from the digest of the whole path instead.
  const std::string homeName = QDir(QString::fromStdString(home)).dirName().toStdString();
  return AutostartEntry({executable, "--home", home}, "Grelvane (" + homeName + ")",
                        "grelvane-" + homeDigest(home) + ".desktop", std::move(autostartFolder));
}

bool AutostartEntry::exists() const {
  return !entriesNamedLike(entryName_, QString::fromStdString(folder_)).isEmpty();
}

bool AutostartEntry::create() const {
  // mkpath also succeeds when the folder is already there. It has to come first, since replaceFile
  // puts its temporary file in that folder.
  if (!QDir().mkpath(QString::fromStdString(folder_))) return false;
  std::string exec;
  // Arguments are quoted one by one, so a space inside a path does not split it, and the spaces
  // between them stay outside the quotes.
  for (const std::string& argument : command_) exec += (exec.empty() ? "" : " ") + quotedArgument(argument);
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + keyFileString(name_) +
                           "\nComment=Spam filter for one POP3 mailbox\nExec=" + keyFileString(exec) +
                           "\nTerminal=false\n";
  return replaceFile(folder_ + "/" + entryName_, text);
}

// Deletes each spelling that exists would find, since one left behind would still count as an
// entry. A failed deletion is not reported, but exists then stays true.
void AutostartEntry::remove() const {
  const QString folder = QString::fromStdString(folder_);
  for (const QString& name : entriesNamedLike(entryName_, folder)) QFile::remove(folder + "/" + name);
}

}  // namespace grelvane::platform
