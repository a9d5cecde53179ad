#include "platform/autostart_entry.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include "platform/atomic_file.h"

namespace grelvane::platform {
namespace {

const QString kEntryName = "grelvane.desktop";

QStringList entriesNamedLikeOurs(const QString& folder) {
  QStringList found;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    if (name.compare(kEntryName, Qt::CaseInsensitive) == 0) found << name;
  return found;
}

// A desktop entry's Exec value is escaped twice: as one quoted argument, then as a string of the key file.
// The quotes take a backslash before " ` $ and \, and a % is doubled so it starts no field code.
std::string quotedArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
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
    : programFolder_(std::move(programFolder)), folder_(std::move(autostartFolder)) {}

bool AutostartEntry::exists() const { return !entriesNamedLikeOurs(QString::fromStdString(folder_)).isEmpty(); }

bool AutostartEntry::create() const {
  if (!QDir().mkpath(QString::fromStdString(folder_))) return false;
  const std::string text = "[Desktop Entry]\nType=Application\nName=Grelvane\nComment=Spam filter for one POP3 mailbox\n"
                           "Exec=" + keyFileString(quotedArgument(programFolder_ + "/grelvane")) + "\nTerminal=false\n";
  return replaceFile(folder_ + "/" + kEntryName.toStdString(), text);
}

void AutostartEntry::remove() const {
  const QString folder = QString::fromStdString(folder_);
  for (const QString& name : entriesNamedLikeOurs(folder)) QFile::remove(folder + "/" + name);
}

}  // namespace grelvane::platform
