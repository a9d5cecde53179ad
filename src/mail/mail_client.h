#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/mail_message.h"

namespace grelvane {

// The one interface through which all mail-server traffic goes. Each operation (a filter run, a snapshot load,
// a message view, a batch, a restore, a settings test) makes a fresh instance, sets the properties, calls, and
// releases it; destroying the instance releases it. Every call blocks, each network step bounded by `timeout`.
// A server setting is "host" or "host:port" (110 and 25 by default; 995 and 465 mean TLS from the start).
class MailClient {
 public:
  MailClient();
  ~MailClient();  // release: QUIT on a healthy POP3 session commits its deletions; a broken one deletes nothing
  MailClient(const MailClient&) = delete;
  MailClient& operator=(const MailClient&) = delete;

  // Properties, set before any call.
  std::string popServer, popAccount, popPassword;
  std::string smtpServer;
  int16_t timeout = 30;  // seconds, for each network step
  std::string smtpAuthMethod;  // "LOGIN", or empty for no SMTP log-on
  std::string smtpUser, smtpPassword;

  // POP3. Message numbers stay fixed for the session: item i of a listing stays the same message.
  bool popLogon();
  // From, sender, Subject, Date, Size and UIDL of every waiting message, in server order. `detail` 1 asks for the
  // headers of each message; the result is empty when the listing could not be read completely.
  std::optional<std::vector<MailMessage>> listMessages(int detail = 1);
  std::optional<std::vector<std::string>> listUidls();
  std::optional<MailMessage> fetchMessage(const std::string& uidl);
  // Marks the message for deletion; it is gone once the instance is released after a healthy session.
  bool deleteMessage(const std::string& uidl);

  // SMTP.
  bool smtpConnect();
  bool smtpLogon();  // connects by itself when needed
  // 1 when the server accepted the message, anything else when it did not.
  int send(const std::string& sender, const std::string& recipient, const std::string& messageText);

  // A message object from a stored text (a spam file); Size is the text's length.
  static std::optional<MailMessage> parseStoredText(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace grelvane
