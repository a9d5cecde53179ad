#include "mail/inbox.h"

#include <limits>

#include "mail/message_date.h"
#include "platform/event_loop.h"
#include "platform/user_notice.h"

namespace grelvane {

bool InboxSnapshot::load(const Settings& settings, int16_t timeoutSeconds, const PopMailboxOpener& open) {
  const std::unique_ptr<PopMailbox> mailbox = open(settings, timeoutSeconds);
  if (!mailbox->logon()) {
    platform::beep();
    return false;
  }
  const auto messages = mailbox->listMessages();
  if (!messages || messages->size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) return false;
  count_ = static_cast<int16_t>(messages->size());
  for (std::size_t i = 0; i < messages->size(); ++i) {
    platform::yieldToEventLoop();
    if (i > static_cast<std::size_t>(TextTable::kLastIndex)) return false;
    const MailMessage& message = (*messages)[i];
    const auto at = static_cast<long>(i);
    keys_.at(at) = message.uidl;
    senders_.at(at) = message.sender;
    dates_.at(at) = formatMessageDate(message.date);
    subjects_.at(at) = message.subject;
    sizes_.at(at) = std::to_string(message.size);
  }
  return true;
}

InboxSnapshot& inbox() {
  static InboxSnapshot snapshot;
  return snapshot;
}

bool inboxLoad(const Settings& settings, int16_t timeoutSeconds) {
  return inbox().load(settings, timeoutSeconds);
}
int16_t inboxCount() { return inbox().count(); }
std::string inboxUidl(int i) { return inbox().uidl(i); }
std::string inboxFrom(int i) { return inbox().from(i); }
std::string inboxDate(int i) { return inbox().date(i); }
std::string inboxSubject(int i) { return inbox().subject(i); }
std::string inboxSize(int i) { return inbox().size(i); }

}  // namespace grelvane
