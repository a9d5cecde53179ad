#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/program_folder.h"
#include "mail/mail_message.h"

namespace grelvane {

// restored.txt in the program folder: one key a line for each message the user restored from the SpamBox, the
// newest last, so that later filter runs let it through.
std::string restoredFilePath(const ProgramFolder& folder);
constexpr std::size_t kRestoredCapacity = 10000;

// The key the record keeps for a message: its Message-ID, or, without one, "hash:" and the hash of its header
// fields that no server on the way adds or changes.
std::string restoredKey(const MailMessage& message);

// The record as one filter run uses it, read once at its start.
class RestoredRecord {
 public:
  RestoredRecord() = default;
  explicit RestoredRecord(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}

  // By its Message-ID or by its header hash: a message restored without a Message-ID may get one on the way back.
  bool holds(const MailMessage& message) const;

 private:
  std::unordered_set<std::string> keys_;
};

// The record of the program folder; a missing or unreadable file is an empty record.
RestoredRecord readRestoredRecord(const ProgramFolder& folder);

// Adds the key as the newest (an older copy of it goes) and keeps the newest kRestoredCapacity, replacing the file
// atomically. False when the new file is not in place; the old one then stays as it was.
bool recordRestored(const ProgramFolder& folder, const std::string& key);

}  // namespace grelvane
