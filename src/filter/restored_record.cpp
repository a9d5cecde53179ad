/*
 * Remembers restored messages as lines of keys in a text file. A restore adds its key through
 * recordRestored; a filter run loads the keys into a set once and asks holds about its messages.
 * Writing and asking build the hash form with the same prefix, so a change to one must be made in
 * the other.
 */
#include "filter/restored_record.h"

#include <filesystem>

#include "filter/filter_lists.h"

namespace grelvane {
namespace {

const std::string kHashPrefix = "hash:";

}  // namespace

std::string restoredFilePath(const ProgramFolder& folder) { return folder.root + "/restored.txt"; }

std::string restoredKey(const MailMessage& message) {
  return message.messageId.empty() ? kHashPrefix + message.headerHash : message.messageId;
}

bool RestoredRecord::holds(const MailMessage& message) const {
  if (keys_.empty()) return false;
  return (!message.messageId.empty() && keys_.count(message.messageId)) ||
         keys_.count(kHashPrefix + message.headerHash);
}

RestoredRecord readRestoredRecord(const ProgramFolder& folder) {
  return RestoredRecord(readListFile(restoredFilePath(folder)).value_or(std::vector<std::string>{}));
}

bool recordRestored(const ProgramFolder& folder, const std::string& key) {
  const std::string path = restoredFilePath(folder);
  auto read = readListFile(path);
  std::error_code error;
  if (!read && std::filesystem::exists(path, error)) return false;  // a record that cannot be read is not overwritten
  std::vector<std::string> keys = read.value_or(std::vector<std::string>{});
  std::erase(keys, key);
  keys.push_back(key);
  // A repeated key has just moved to the end, so the front holds the oldest: 10001 keys lose
  // exactly the first.
  if (keys.size() > kRestoredCapacity)
    keys.erase(keys.begin(), keys.end() - static_cast<long>(kRestoredCapacity));
  return writeListFile(path, keys);
}

}  // namespace grelvane
