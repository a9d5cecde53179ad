#pragma once

#include <cstdint>
#include <string>

#include "base/fixed_table.h"

namespace grelvane {

// The tables of a box snapshot (the Inbox and the SpamBox): a count and five tables (index 0 to 10000) of key
// (the UIDL or the SpamBox name), sender, date, subject and size, and beside them the sender's display name. A load never clears the tables; readers bound
// themselves by the count.
class SnapshotTable {
 public:
  int16_t count() const { return count_; }
  std::string key(int i) const { return keys_.at(i); }
  // Entry i of a table; an i outside 0 to 10000 throws std::out_of_range. The count is not consulted.
  std::string from(int i) const { return senders_.at(i); }
  std::string date(int i) const { return dates_.at(i); }
  std::string subject(int i) const { return subjects_.at(i); }
  std::string size(int i) const { return sizes_.at(i); }
  std::string senderName(int i) const { return senderNames_.at(i); }

 protected:
  int16_t count_ = 0;
  TextTable keys_, senders_, dates_, subjects_, sizes_, senderNames_;
};

}  // namespace grelvane
