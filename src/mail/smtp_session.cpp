/*
 * Speaks the client side of SMTP over one MailConnection. Connecting reads the greeting, says EHLO
 * and, where STARTTLS is offered, encrypts the line and says EHLO again; authentication and
 * sending come after that. Commands go out one at a time, their answers pass through one reply
 * reader, and callers decide by the numeric code, with 0 standing for no usable answer. What the
 * last EHLO offered steers the upgrade, the XOAUTH2 log-on and the MAIL command.
 */
#include "mail/smtp_session.h"

#include <QByteArray>
#include <charconv>

#include "base/ascii_text.h"
#include "mail/protocol_text.h"

namespace grelvane {
namespace {

std::string base64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

}  // namespace

// Turns CR, LF and CRLF alike into CRLF and doubles a dot that starts a line, since a lone dot
// would end the message early. For example, "a\n.b" becomes "a\r\n..b\r\n".
std::string smtpDataText(const std::string& text) {
  std::string data;
  data.reserve(text.size() + text.size() / 16 + 2);
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      data += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') data += '.';
    data += c;
    lineStart = false;
  }
  // The result must end with a line end, even for empty text, because send() appends the closing
  // dot, which has to stand on a line of its own.
  if (!lineStart || data.empty()) data += "\r\n";
  return data;
}

SmtpSession::SmtpSession(int timeoutSeconds, bool plainTextAllowed)
    : connection_(timeoutSeconds), plainTextAllowed_(plainTextAllowed) {}

SmtpSession::~SmtpSession() {
  if (connected_ && !connection_.broken()) command("QUIT");
  connection_.close();
}

std::optional<SmtpSession::Reply> SmtpSession::readReply() {
  Reply reply;
  lastRefusal_.clear();
  for (;;) {
    const auto line = connection_.readLine();
    if (!line) return std::nullopt;
    const std::string_view text = ascii::withoutLineEnd(*line);
    int code = 0;
    // The range check also catches short numbers: "25x" parses as 25 and is rejected. A fourth
    // character must be a space or a hyphen, so "2500" fails too.
    if (text.size() < 3 || std::from_chars(text.data(), text.data() + 3, code).ec != std::errc() || code < 200 ||
        code > 599 || (text.size() > 3 && text[3] != ' ' && text[3] != '-')) {
      connection_.abandon();  // not SMTP
      return std::nullopt;
    }
    reply.code = code;
    reply.lines.emplace_back(text.size() > 4 ? text.substr(4) : std::string_view());
    // A hyphen after the code announces another line; a space or a bare three-digit code ends the
    // reply.
    if (text.size() > 3 && text[3] != ' ') continue;
    if (code >= 400) lastRefusal_ = std::string(text);
    return reply;
  }
}

std::optional<SmtpSession::Reply> SmtpSession::exchange(const std::string& line) {
  if (!connection_.send(line + "\r\n")) return std::nullopt;
  return readReply();
}

int SmtpSession::command(const std::string& line) {
  const auto reply = exchange(line);
  return reply ? reply->code : 0;
}

bool SmtpSession::hello() {
  const std::string name = connection_.localAddress();
  if (!connection_.send("EHLO " + name + "\r\n")) return false;
  auto reply = readReply();
  if (!reply) return false;
  // Offers made before STARTTLS must not outlive it, so both sets are rebuilt from the new answer.
  extensions_.clear();
  authMechanisms_.clear();
  if (reply->code == 250) {
    for (std::size_t i = 1; i < reply->lines.size(); ++i) {
      const std::string name = ascii::upperCase(firstWord(reply->lines[i]));
      extensions_.insert(name);
      if (name == "AUTH") authMechanisms_ = offeredMechanisms(reply->lines[i]);
    }
    return true;
  }
  // The fallback to HELO is for permanent refusals (5xx); a 4xx answer fails at once. After HELO
  // both sets stay empty, so neither STARTTLS nor XOAUTH2 counts as offered.
  return reply->code >= 500 && command("HELO " + name) == 250;  // a server from before EHLO
}

bool SmtpSession::connect(const std::string& server) {
  // A later call reports the state of the existing connection and does not open another, whatever
  // server it names.
  if (connected_) return connected();
  const auto address = parseServerAddress(server, 25);
  if (!address) return false;
  if (!connection_.open(*address, address->port == 465)) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  connected_ = true;
  const auto greeting = readReply();
  if (!greeting || greeting->code != 220 || !hello()) return false;
  if (!connection_.encrypted() && extensions_.count("STARTTLS")) return upgradeToTls();
  return true;
}

bool SmtpSession::upgradeToTls() {
  if (command("STARTTLS") != 220) {
    logonProblem_ = "the server refused STARTTLS";
    return false;
  }
  if (!connection_.startTls()) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  return hello();
}

bool SmtpSession::authenticateLogin(const std::string& user, const std::string& password) {
  if (!connected()) return false;
  if (!connection_.encrypted() && !plainTextAllowed_) {
    logonProblem_ = "the server offers no TLS";
    return false;
  }
  if (command("AUTH LOGIN") != 334 || command(base64(user)) != 334) return false;
  // Set before the password goes out, so it holds even when the server then refuses the log-on.
  passwordSentInPlainText_ = !connection_.encrypted();
  return command(base64(password)) == 235;
}

// 235 accepts, 334 challenges; any other code refuses.
SaslReply SmtpSession::saslStep(const std::string& line) {
  const auto reply = exchange(line);
  if (!reply) return {};
  if (reply->code == 235) return {SaslReply::Accepted, {}};
  if (reply->code == 334) return {SaslReply::Challenge, reply->lines.front()};
  return {SaslReply::Refused, std::to_string(reply->code)};
}

bool SmtpSession::authenticateXoauth2(const std::string& response) {
  if (!connected()) return false;
  constexpr std::size_t kLongestCommand = 512;  // RFC 5321
  const Xoauth2Line line{connection_.encrypted(), authMechanisms_.count("XOAUTH2") > 0, kLongestCommand};
  const auto outcome = xoauth2Exchange(line, response, [this](const std::string& text) { return saslStep(text); });
  if (!outcome.loggedOn && outcome.problem.empty()) connection_.abandon();
  logonProblem_ = outcome.problem;
  tokenRefused_ = outcome.tokenRefused;
  return outcome.loggedOn;
}

void SmtpSession::reset() {
  if (connected()) command("RSET");
}

// Returns the code that decided the outcome: the first refusal, or the server's answer after the
// whole text. 0 also covers a session not connected and an unsafe address.
int SmtpSession::send(const std::string& reversePath, const std::string& forwardPath, const std::string& text) {
  if (!connected() || !isSafeArgument(reversePath) || !isSafeArgument(forwardPath)) return 0;
  std::string mailFrom = "MAIL FROM:<" + reversePath + ">";
  if (extensions_.count("8BITMIME") && hasEightBitBytes(text)) mailFrom += " BODY=8BITMIME";
  int code = command(mailFrom);
  if (code == 250) code = command("RCPT TO:<" + forwardPath + ">");
  if (code == 250 || code == 251) code = command("DATA");
  if (code != 354) {
    // RSET drops the half-begun transaction, so that the next message can start with MAIL FROM on
    // the same session.
    reset();
    return code;
  }
  if (!connection_.send(smtpDataText(text) + ".\r\n")) return 0;
  const auto reply = readReply();
  return reply ? reply->code : 0;
}

}  // namespace grelvane
