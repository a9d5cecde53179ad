#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mail/mail_connection.h"

namespace grelvane {

// One SMTP session (RFC 5321 with EHLO and a HELO fallback, STARTTLS of RFC 3207, AUTH LOGIN). Port 465 means
// TLS from the start; otherwise the session upgrades with STARTTLS whenever the server offers it.
class SmtpSession {
 public:
  explicit SmtpSession(int timeoutSeconds);
  ~SmtpSession();  // QUIT while the session is healthy
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  bool connect(const std::string& server);
  bool connected() const { return connected_ && !connection_.broken(); }
  bool authenticateLogin(const std::string& user, const std::string& password);
  // One message from `reversePath` (a bare address, or empty for the null path) to `forwardPath`; true when the
  // server took responsibility for it. The text gets CR LF line ends and dot-stuffing here.
  bool send(const std::string& reversePath, const std::string& forwardPath, const std::string& text);

 private:
  struct Reply {
    int code = 0;
    std::vector<std::string> lines;
  };
  std::optional<Reply> readReply();
  int command(const std::string& line);  // the reply code, 0 when none came
  bool hello();
  void reset();

  MailConnection connection_;
  bool connected_ = false;
  std::set<std::string> extensions_;
};

// The message text as SMTP DATA: CR LF line ends, a line end at the end, lines starting with "." doubled; without
// the final ".".
std::string smtpDataText(const std::string& text);

}  // namespace grelvane
