#pragma once

#include <cstdint>
#include <string>

#include "mail/pop_mailbox.h"
#include "mail/snapshot_table.h"

namespace grelvane {

struct Settings;

// A snapshot of the messages waiting on the POP3 server, in server order, keyed by UIDL. The Inbox page refreshes
// and reads the program's snapshot, inbox(); tests make their own.
class InboxSnapshot : public SnapshotTable {
 public:
  // Refreshes from the server; true when the whole list was read. A failed log-on beeps and changes nothing. A
  // listing that does not fit ends the load with false after the count and entries 0 to 10000 are stored.
  // Yields to the event loop before each message.
  bool load(const Settings& settings, int16_t timeoutSeconds, const PopMailboxOpener& open = openPopMailbox);

  std::string uidl(int i) const { return keys_.at(i); }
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
