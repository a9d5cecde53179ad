#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mail/mail_connection.h"
#include "mail/xoauth2.h"

namespace grelvane {

// One SMTP session (RFC 5321 with EHLO and a HELO fallback, STARTTLS of RFC 3207, AUTH LOGIN and AUTH XOAUTH2).
// Port 465 means TLS from the start; otherwise the session upgrades with STARTTLS whenever the server offers it.
// Without TLS the AUTH LOGIN password is sent only when plain text is allowed, an access token never; a session
// without log-on is not affected.
class SmtpSession {
 public:
  SmtpSession(int timeoutSeconds, bool plainTextAllowed);
  ~SmtpSession();  // QUIT while the session is healthy
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  bool connect(const std::string& server);
  bool connected() const { return connected_ && !connection_.broken(); }
  bool authenticateLogin(const std::string& user, const std::string& password);
  // AUTH XOAUTH2 with a ready response (xoauth2Response): only over TLS, and only when EHLO's AUTH line offers
  // XOAUTH2.
  bool authenticateXoauth2(const std::string& response);
  // Why the connection or the log-on stopped before a secret was sent (no TLS, an untrusted certificate, no
  // XOAUTH2), or why the server refused the token; empty otherwise.
  const std::string& logonProblem() const { return logonProblem_; }
  // The server's last reply when it refused (a 4xx or 5xx code and its last line); empty when the last one
  // accepted or none came.
  const std::string& lastRefusal() const { return lastRefusal_; }
  bool tokenRefused() const { return tokenRefused_; }
  bool passwordSentInPlainText() const { return passwordSentInPlainText_; }
  // One message from `reversePath` (a bare address, or empty for the null path) to `forwardPath`. The answer is
  // the code of the server's last reply: 250 when the server took responsibility for the message, else the code
  // that refused MAIL FROM, RCPT, DATA or the end of the data; 0 when no reply came. The text gets CR LF line ends
  // and dot-stuffing here.
  int send(const std::string& reversePath, const std::string& forwardPath, const std::string& text);

 private:
  struct Reply {
    int code = 0;
    std::vector<std::string> lines;
  };
  std::optional<Reply> readReply();
  std::optional<Reply> exchange(const std::string& line);
  int command(const std::string& line);  // the reply code, 0 when none came
  SaslReply saslStep(const std::string& line);
  bool hello();
  bool upgradeToTls();
  void reset();

  MailConnection connection_;
  bool plainTextAllowed_;
  bool connected_ = false;
  bool passwordSentInPlainText_ = false;
  std::string logonProblem_;
  std::string lastRefusal_;
  bool tokenRefused_ = false;
  std::set<std::string> extensions_;
  std::set<std::string> authMechanisms_;
};

// The message text as SMTP DATA: every line end (CR LF, a bare LF or a bare CR) made CR LF, a line end at the end,
// lines starting with "." doubled; without the final ".". No bare CR gets through: a server that took one for a
// line end would read a stranger's "." line as the end of the data and the rest as commands.
std::string smtpDataText(const std::string& text);

}  // namespace grelvane
