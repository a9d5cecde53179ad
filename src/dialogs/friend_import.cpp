#include "dialogs/friend_import.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <fstream>
#include <unordered_set>

#include "app/fixed_table.h"
#include "app/numbers.h"
#include "mail/array_sort.h"

namespace grelvane::friend_import {
namespace {

using ImportTable = FixedTable<std::string, kMostInAll - 1>;

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

std::string lowerCase(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Lines split at LF with the CR of a CR LF removed; a last line without an end counts.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> splitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::string withoutQuotes(std::string text) {
  std::erase(text, '"');
  return text;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes.toStdString();
}

bool writeEntries(const std::string& path, const ImportTable& table, int count) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (int i = 0; i < count; ++i) {
    const std::string line = table[i] + "\r\n";
    if (file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size())) {
      file.cancelWriting();
      return false;
    }
  }
  return file.commit();
}

}  // namespace

std::optional<std::vector<std::string>> loadField(const std::string& path, const std::string& fieldPosition,
                                                  char separator) {
  const double position = numbers::roundHalfEven(numbers::lenientRead(fieldPosition));
  if (position < 1) return std::nullopt;
  const std::optional<std::string> text = readWholeFile(path);
  if (!text) return std::nullopt;
  std::vector<std::string> addresses;
  for (const std::string& line : splitLines(*text)) {
    // A blank line holds no field at all; an export with an empty line in it still loads.
    if (isBlank(line)) continue;
    const std::vector<std::string> fields = splitFields(line, separator);
    if (position > static_cast<double>(fields.size())) return std::nullopt;
    std::string address = withoutQuotes(trimmed(fields[static_cast<std::size_t>(position) - 1]));
    if (!address.empty()) addresses.push_back(std::move(address));
  }
  return addresses;
}

Outcome importInto(const std::string& friendListPath, const std::string& listText) {
  using Kind = Outcome::Kind;
  if (listText.empty()) return {Kind::NothingToImport};
  const std::optional<std::string> fileText = readWholeFile(friendListPath);
  if (!fileText) return {Kind::FriendListUnreadable};

  std::vector<std::string> existing;
  for (const std::string& line : splitLines(*fileText))
    if (!isBlank(line)) existing.push_back(trimmed(line));
  if (existing.size() > static_cast<std::size_t>(kMostExisting)) return {Kind::TooManyExisting};

  std::unordered_set<std::string> known;
  for (const std::string& entry : existing) known.insert(lowerCase(entry));
  Outcome outcome{Kind::Imported};
  std::vector<std::string> added;
  for (const std::string& line : splitLines(listText)) {
    if (isBlank(line)) continue;
    // Compared as typed, blanks included; a new line is kept with its blanks.
    const std::string lowered = lowerCase(line);
    if (known.count(lowered)) {
      ++outcome.skipped;
      continue;
    }
    added.push_back(lowered);
  }
  const std::size_t total = added.size() + existing.size();
  if (total > static_cast<std::size_t>(kMostInAll)) return {Kind::TooManyInAll};

  ImportTable table;
  int count = 0;
  for (const std::string& entry : added) table[count++] = entry;
  for (const std::string& entry : existing) table[count++] = entry;
  quickSort(table, 0, count - 1);
  if (!writeEntries(friendListPath, table, count)) return {Kind::WriteFailed};
  outcome.added = static_cast<int>(added.size());
  return outcome;
}

std::string outcomeMessage(const Outcome& outcome) {
  using Kind = Outcome::Kind;
  switch (outcome.kind) {
    case Kind::Imported:
      return std::to_string(outcome.added) + " addresses added. " + std::to_string(outcome.skipped) +
             " skipped as duplicate.";
    case Kind::NothingToImport:
      return "There are no addresses to import.\nPlease import a file first.";
    case Kind::FriendListUnreadable:
      return "The FriendList file cannot be read, so nothing was imported.";
    case Kind::TooManyExisting:
      return "The FriendList holds more than " + std::to_string(kMostExisting) +
             " entries, so nothing was imported.";
    case Kind::TooManyInAll:
      return "The FriendList would hold more than " + std::to_string(kMostInAll) +
             " entries after the import, so nothing was imported.";
    case Kind::WriteFailed:
      return "The FriendList file cannot be written; it was left as it was.";
  }
  return {};
}

}  // namespace grelvane::friend_import
