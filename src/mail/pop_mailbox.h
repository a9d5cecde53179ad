#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_client.h"
#include "mail/mail_message.h"
#include "mail/pop_transfer.h"

namespace grelvane {

struct Settings;

// The mailbox calls that the Inbox snapshot and the filter run make, for one operation, over POP3 or IMAP. The
// program's mailbox is a MailClient; unit tests put a scripted one in its place. Destroying the mailbox releases
// it: deletions take effect on the server then, and only after a healthy session; quit() and drop() end it earlier.
class PopMailbox {
 public:
  virtual ~PopMailbox() = default;
  // "POP3" or "IMAP", for the log lines.
  virtual const char* protocol() const { return "POP3"; }
  virtual bool logon() = 0;
  // From, sender, Subject, Date, Size and UIDL of every waiting message, in server order; empty on failure.
  virtual std::optional<std::vector<MailMessage>> listMessages() = 0;
  // The same listing handed over message by message as it is read, so that a caller that keeps little of each
  // never holds them all. False when the listing could not be read completely (what was handed over then counts
  // for nothing).
  virtual bool listMessagesEach(const std::function<void(MailMessage&&)>& take);
  // The filter run's transfers by listed message number, as MailClient's planFetches, fetchNext, markForDeletion,
  // popQuit and popDrop do them.
  virtual void planFetches(const std::vector<int>& numbers) = 0;
  // MailClient's fetchesWhileListing and listFetchingEach: a mailbox that cannot fetch while it lists says so,
  // and the run lists first.
  virtual bool fetchesWhileListing() const { return false; }
  virtual bool listFetchingEach(const std::function<bool(MailMessage&&)>&,
                                const std::function<void(int number, const MailClient::FetchRead& read)>&) {
    return false;
  }
  virtual StreamedFetch fetchNext(const std::function<void(std::string_view)>& take) = 0;
  virtual void markForDeletion(int number) = 0;
  virtual PopEnding quit() = 0;
  virtual void drop() = 0;
};

// Makes the mailbox of one operation from the settings' mail server (POP3, or IMAP as MAIL_PROTOCOL says),
// account and password and the time-out of each network step.
using PopMailboxOpener =
    std::function<std::unique_ptr<PopMailbox>(const Settings& settings, int16_t timeoutSeconds)>;

// The real one: a MailClient made from the settings with the program's services, or given ready.
PopMailboxOpener popMailboxOpener(MailServices services);
std::unique_ptr<PopMailbox> popMailboxOver(std::unique_ptr<MailClient> client);

}  // namespace grelvane
