#pragma once

#include <cstdint>
#include <string>

#include "base/fixed_table.h"
#include "mail/pop_mailbox.h"

namespace grelvane {

struct Settings;

// A snapshot of the messages waiting on the POP3 server, in server order: a count and five tables (index 0 to
// 10000) of UIDL, sender, date, subject and size. A load never clears the tables; readers bound themselves by the
// count. The Inbox page refreshes and reads the program's snapshot, inbox(); tests make their own.
class InboxSnapshot {
 public:
  // Refreshes from the server; true when the whole list was read. A failed log-on beeps and changes nothing. A
  // listing that does not fit ends the load with false after the count and entries 0 to 10000 are stored.
  // Yields to the event loop before each message.
  bool load(const Settings& settings, int16_t timeoutSeconds, const PopMailboxOpener& open = openPopMailbox);

  int16_t count() const { return count_; }
  // Entry i of a table; an i outside 0 to 10000 throws std::out_of_range. The count is not consulted.
  std::string uidl(int i) const { return uidls_.at(i); }
  std::string from(int i) const { return senders_.at(i); }
  std::string date(int i) const { return dates_.at(i); }
  std::string subject(int i) const { return subjects_.at(i); }
  std::string size(int i) const { return sizes_.at(i); }

 private:
  int16_t count_ = 0;
  TextTable uidls_, senders_, dates_, subjects_, sizes_;
};

// The program's snapshot, and the operations the pages use on it.
InboxSnapshot& inbox();
bool inboxLoad(const Settings& settings, int16_t timeoutSeconds);
int16_t inboxCount();
std::string inboxUidl(int i);
std::string inboxFrom(int i);
std::string inboxDate(int i);
std::string inboxSubject(int i);
std::string inboxSize(int i);

}  // namespace grelvane
