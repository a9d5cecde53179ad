/*
 * Splits a mailbox refresh in two: a fetch that talks to the server and returns a plain listing,
 * and a store that copies it into the snapshot's columns on the event-loop thread.
 */
#include "mail/inbox.h"

#include <limits>

#include "mail/message_date.h"
#include "platform/user_notice.h"
#include "platform/worker_thread.h"

namespace grelvane {

InboxListing inboxListingFetch(const Settings& settings, int16_t timeoutSeconds, const PopMailboxOpener& open) {
  const std::unique_ptr<PopMailbox> mailbox = open(settings, timeoutSeconds);
  if (!mailbox->logon()) return {};
  return InboxListing{true, mailbox->listMessages()};
}

bool InboxSnapshot::store(const InboxListing& listing) {
  platform::requireEventLoopThread("InboxSnapshot::store");
  if (!listing.loggedOn) {
    platform::beep();
    return false;
  }
  const auto& messages = listing.messages;
  // Checked before anything is written, so a failed listing, or one above 32767 messages that the
  // int16_t cast could not hold, leaves the former snapshot as it was.
  if (!messages || messages->size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) return false;
  count_ = static_cast<int16_t>(messages->size());
  for (std::size_t i = 0; i < messages->size(); ++i) {
    // With 10002 messages the loop ends here at i = 10001: count_ is already 10002, listedCount_
    // keeps its earlier value.
    if (i > static_cast<std::size_t>(TextTable::kLastIndex)) return false;
    const MailMessage& message = (*messages)[i];
    const auto at = static_cast<long>(i);
    keys_.at(at) = message.uidl;
    senders_.at(at) = message.sender;
    senderNames_.at(at) = message.senderName;
    dates_.at(at) = formatMessageDate(message.date);
    subjects_.at(at) = message.subject;
    sizes_.at(at) = std::to_string(message.size);
  }
  listedCount_ = count_;
  return true;
}

}  // namespace grelvane
