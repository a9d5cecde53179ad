#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "mail/mail_client.h"
#include "mail/mail_message.h"
#include "web/http_answer.h"

namespace grelvane {

// A message as the browser shows it: the HTML body as sent; else the text body, else the fallback text, escaped
// with a "<br>" at every line end.
std::string messageViewContent(const MailMessage& message);

// The answer of a message view, with a policy under which the message's scripts do not run and nothing is loaded
// from outside. (The error pages go without it: their link back is a script.)
HttpAnswer messageViewAnswer(std::string page);

// The one-line verdict on a message ("Spam: EnemyList ..."), shown above it; none without one.
using VerdictText = std::function<std::string(const MailMessage&)>;

// The box above the message: its decoded From and Subject, which the lists were matched against, and the
// verdict; escaped like everything else from a message.
std::string verdictBox(const MailMessage& message, const std::string& verdict);

// What the mail server gave for a message view.
struct InboxMessage {
  bool loggedOn = false;
  std::optional<MailMessage> message;  // none when the server does not list the UIDL or cannot send it
  std::string protocol = "POP3";       // of the server, for the error page
};

// The message of that UIDL (any letter case over POP3) on the mail server; `client` has the server, account and password
// set. Runs on the mail worker, over the job's own client.
InboxMessage inboxMessageFetch(MailClient& client, const std::string& uidl);

// The view of a fetched message; the error page when the log-on failed or the message is not there.
HttpAnswer emailPage(const InboxMessage& fetched, EventLog& log, const VerdictText& verdict = {});

// The message of the spam file that "<name>.txt" stands for (spamFileOfName). Only a spam file directly inside the
// folder is opened: a name holding "/", "\", ":", "..", or a NUL, or a file that is not there, gives the error
// page.
HttpAnswer spamPage(const std::string& spamDir, EventLog& log, const std::string& fileName,
                    const VerdictText& verdict = {});

}  // namespace grelvane
