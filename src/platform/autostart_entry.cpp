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

// Exec takes the path quoted, with the characters that are special inside quotes escaped by a backslash.
QString quotedExec(const QString& path) {
  QString escaped;
  for (const QChar c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return '"' + escaped + '"';
}

}  // namespace

std::string AutostartEntry::defaultFolder() {
  return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart").toStdString();
}

AutostartEntry::AutostartEntry(std::string programFolder, std::string autostartFolder)
    : programFolder_(std::move(programFolder)), folder_(std::move(autostartFolder)) {}

bool AutostartEntry::exists() const { return !entriesNamedLikeOurs(QString::fromStdString(folder_)).isEmpty(); }

bool AutostartEntry::create() const {
  const QString folder = QString::fromStdString(folder_);
  if (!QDir().mkpath(folder)) return false;
  const QString exec = quotedExec(QString::fromStdString(programFolder_) + "/grelvane");
  const QString text = "[Desktop Entry]\nType=Application\nName=Grelvane\nComment=Spam filter for one POP3 mailbox\n"
                       "Exec=" + exec + "\nTerminal=false\n";
  return replaceFile((folder + "/" + kEntryName).toStdString(), text.toStdString());
}

void AutostartEntry::remove() const {
  const QString folder = QString::fromStdString(folder_);
  for (const QString& name : entriesNamedLikeOurs(folder)) QFile::remove(folder + "/" + name);
}

}  // namespace grelvane::platform
