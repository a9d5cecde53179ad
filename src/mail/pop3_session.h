#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mail/mail_connection.h"

namespace grelvane {

// One POP3 session (RFC 1939, CAPA and PIPELINING of RFC 2449, STLS of RFC 2595). Port 995 means TLS from the
// start; otherwise the session upgrades with STLS whenever the server offers it. Without TLS the password is sent
// only when plain text is allowed. Log-on and STLS always go one command at a time. Message numbers are the
// server's, fixed for the session.
class Pop3Session {
 public:
  struct Entry {
    int number = 0;
    int32_t size = 0;
    std::string uidl;
  };

  Pop3Session(int timeoutSeconds, bool pipeliningAllowed, bool plainTextAllowed);
  ~Pop3Session();  // QUIT (which commits the deletions) only while the session is healthy
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  bool logon(const std::string& server, const std::string& account, const std::string& password);
  bool loggedOn() const { return loggedOn_ && !connection_.broken(); }
  // Why the log-on stopped before the password was sent (no TLS, an untrusted certificate); empty otherwise.
  const std::string& logonProblem() const { return logonProblem_; }
  bool passwordSentInPlainText() const { return passwordSentInPlainText_; }

  // Number, size and UIDL of every message (UIDL and LIST).
  std::optional<std::vector<Entry>> index();
  // The header block of each message (TOP n 0), in the order asked, pipelined when the server allows it.
  std::optional<std::vector<std::string>> headerBlocks(const std::vector<int>& numbers);
  // The whole message (RETR): the bytes received, dot-unstuffed.
  std::optional<std::string> retrieve(int number);
  bool markDeleted(int number);

 private:
  bool command(const std::string& line);
  bool readStatus();
  bool readMultiLine(const std::function<void(std::string_view)>& takeLine);
  bool readMultiLine(std::string& body);
  bool readMultiLineLines(std::vector<std::string>& lines);
  bool upgradeToTls();
  bool secureEnoughForPassword();
  void readCapabilities();

  MailConnection connection_;
  bool pipeliningAllowed_;
  bool plainTextAllowed_;
  bool loggedOn_ = false;
  bool passwordSentInPlainText_ = false;
  std::string logonProblem_;
  bool connected_ = false;
  std::set<std::string> capabilities_;
};

}  // namespace grelvane
