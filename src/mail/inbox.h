#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_message.h"
#include "mail/pop_mailbox.h"
#include "mail/snapshot_table.h"

namespace grelvane {

struct Settings;

// What one log-on and listing of the POP3 server gave.
struct InboxListing {
  bool loggedOn = false;
  std::optional<std::vector<MailMessage>> messages;  // none when the listing failed
};

// Logs onto the server of `settings` and lists its messages. Runs on the mail worker, with its own copy of the
// settings; touches nothing else.
InboxListing inboxListingFetch(const Settings& settings, int16_t timeoutSeconds,
                               const PopMailboxOpener& open);

// A snapshot of the messages waiting on the POP3 server, in server order, keyed by UIDL. The program's is
// AppState::inbox, changed on the event-loop thread only.
class InboxSnapshot : public SnapshotTable {
 public:
  // Takes a listing; true when it held the whole list. A failed log-on beeps and changes nothing. A listing that
  // does not fit ends with false after the count and entries 0 to 10000 are stored.
  bool store(const InboxListing& listing);

  std::string uidl(int i) const { return keys_.at(i); }
  // The number of messages of the last listing that held the whole list; none before one.
  std::optional<int> listedCount() const { return listedCount_; }
  // Mail was deleted from the server since: the count is not known until the next listing.
  void forgetListedCount() { listedCount_.reset(); }

 private:
  std::optional<int> listedCount_;
};

}  // namespace grelvane
