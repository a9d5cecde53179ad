#include "app/shipped_templates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <map>
#include <optional>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/private_files.h"

namespace grelvane {
namespace {

using Record = std::map<std::string, std::string>;  // file name -> hash of the version last offered

std::string hashOf(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Lines as sha256sum writes them: the hash, two spaces, the name.
Record recordRead(const std::string& path) {
  Record record;
  std::istringstream lines(platform::readWholeFile(path).value_or(""));
  std::string hash, name;
  while (lines >> hash >> name) record[name] = hash;
  return record;
}

std::string recordText(const Record& record) {
  std::string text;
  for (const auto& [name, hash] : record) text += hash + "  " + name + "\n";
  return text;
}

// Installs one shipped file unless the user changed the copy in the program folder; the record then offers the
// shipped version (a failed copy is tried again at the next start).
void fileRefresh(const QString& shippedPath, const std::string& target, Record& record, EventLog& log) {
  const std::optional<std::string> shipped = platform::readWholeFile(shippedPath.toStdString());
  if (!shipped) return;
  const std::string name = QFileInfo(shippedPath).fileName().toStdString();
  const std::string shippedHash = hashOf(*shipped);
  const std::optional<std::string> present = platform::readWholeFile(target);
  const std::string presentHash = present ? hashOf(*present) : "";
  const auto offered = record.find(name);
  const bool userChanged = present && presentHash != shippedHash &&
                           (offered == record.end() || presentHash != offered->second);
  if (userChanged && (offered == record.end() || offered->second != shippedHash))
    log.LogWindowAdd("Kept your changed " + target + "; the installed version is " + shippedPath.toStdString());
  if (!userChanged && presentHash != shippedHash && !platform::replaceFile(target, *shipped)) {
    log.LogWindowAdd("**Cannot install the template " + target);
    return;
  }
  record[name] = shippedHash;
}

}  // namespace

void shippedTemplatesRefresh(const std::string& shippedData, const ProgramFolder& folder, EventLog& log) {
  QDir().mkpath(QString::fromStdString(folder.dataDir()));
  const std::string recordPath = folder.dataFile(kShippedRecordName);
  Record record = recordRead(recordPath);
  const QDir source(QString::fromStdString(shippedData));
  for (const QString& name : source.entryList(QDir::Files))
    fileRefresh(source.filePath(name), folder.dataFile(name.toStdString()), record, log);
  if (recordText(record) != platform::readWholeFile(recordPath).value_or(""))
    platform::replaceFile(recordPath, recordText(record));
}

}  // namespace grelvane
