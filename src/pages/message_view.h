#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "filter/shown_rows.h"
#include "mail/mail_client.h"
#include "mail/mail_message.h"
#include "web/http_answer.h"
#include "web/page_frame.h"

namespace grelvane {

// A message as the browser shows it: the HTML body as sent; else the text body, else the fallback text, escaped
// with a "<br>" at every line end. The fixed urlDecode table is applied to the message first, so that its percent
// codes reach the browser decoded and what they decode to is escaped like the rest.
std::string messageViewContent(const MailMessage& message);

// The answer of a message view, with a policy under which nothing on the page runs a script or loads from another
// host, and forms go only to this server. (The error pages go without it: their link back is a script.)
HttpAnswer messageViewAnswer(std::string page);

// The message as the frame's srcdoc holds it: the view's content under a policy of its own (nothing from outside,
// not even from this server), without a referrer, escaped for the attribute.
std::string sandboxedMessage(const MailMessage& message);

// The one-line verdict on a message ("Spam: EnemyList ..."), shown above it; none without one.
using VerdictText = std::function<std::string(const MailMessage&)>;

// What a view shows around the message: the frame of the session pages, the verdict, and the row table of the box
// page it was opened from, whose row of the message its Delete button sends.
struct MessageViewPlace {
  FrameContext frame;
  const ShownRows& rows;
  VerdictText verdict = {};
};

// What the mail server gave for a message view.
struct InboxMessage {
  bool loggedOn = false;
  std::optional<MailMessage> message;  // none when the server does not list the UIDL or cannot send it
  std::string protocol = "POP3";       // of the server, for the error page
};

// The message of that UIDL (any letter case over POP3) on the mail server; `client` has the server, account and password
// set. Runs on the mail worker, over the job's own client.
InboxMessage inboxMessageFetch(MailClient& client, const std::string& uidl);

// The view of a fetched message, with Spam, Delete and Back; the error page when the log-on failed or the message
// is not there.
HttpAnswer emailPage(const InboxMessage& fetched, EventLog& log, const MessageViewPlace& place);

// The view of the spam file that "<name>.txt" stands for (spamFileOfRequest), with Not spam, Delete and Back; the
// error page for a name that reaches no spam file.
HttpAnswer spamPage(const std::string& spamDir, EventLog& log, const std::string& fileName,
                    const MessageViewPlace& place);

}  // namespace grelvane
