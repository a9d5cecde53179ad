#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_message.h"

namespace grelvane {

struct Settings;

// The POP3 calls that the Inbox snapshot and the filter run make, for one operation. The program's mailbox is a
// MailClient; unit tests put a scripted one in its place. Destroying the mailbox releases it: deletions take
// effect on the server then, and only after a healthy session.
class PopMailbox {
 public:
  virtual ~PopMailbox() = default;
  virtual bool logon() = 0;
  // From, sender, Subject, Date, Size and UIDL of every waiting message, in server order; empty on failure.
  virtual std::optional<std::vector<MailMessage>> listMessages() = 0;
  virtual std::optional<MailMessage> fetchMessage(const std::string& uidl) = 0;
  virtual bool deleteMessage(const std::string& uidl) = 0;
};

// Makes the mailbox of one operation from the settings' POP3 server, account and password and the time-out of
// each network step.
using PopMailboxOpener =
    std::function<std::unique_ptr<PopMailbox>(const Settings& settings, int16_t timeoutSeconds)>;

// The real one: a MailClient.
std::unique_ptr<PopMailbox> openPopMailbox(const Settings& settings, int16_t timeoutSeconds);

}  // namespace grelvane
