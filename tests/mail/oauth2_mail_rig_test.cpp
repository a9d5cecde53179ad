/*
 * Talks raw POP3 and SMTP to the rig's mail servers and checks where they offer the OAuth2
 * mechanisms, which tokens they take, and that mail sent after a token log-on arrives. RawSession
 * owns one connection and reads replies in order, so a line left unread would be taken for the
 * answer to the next command. The tests pick their servers from ports(), and readyForAuth() brings
 * a session to the point where AUTH may be sent. Tokens from mint() are wrapped in a mechanism's
 * response string and passed to authenticate().
 */
#include <QSslSocket>
#include <algorithm>
#include <memory>

#include "base/ascii_text.h"
#include "support/oauth2_rig.h"

// The rig's mail servers that take OAuth2 tokens (SASL XOAUTH2 and OAUTHBEARER), spoken to line by line: the
// client's OAuth2 tests trust them to take exactly the tokens the authorization server holds active, for the
// user the token names, and to offer the mechanisms where they say.
namespace grelvane::testing {
namespace {

// Milliseconds for a single wait, such as connecting, a TLS handshake or the next data, not for a
// whole session.
constexpr int kWaitMs = 10000;

enum class Protocol { Pop3, Smtp };
enum class Security { Upgrade, FromStart, None };  // STLS / STARTTLS, TLS from the start, plain text only

// One session of raw protocol lines, over TLS wherever the port has it.
class RawSession {
 public:
  RawSession(const std::string& server, Protocol protocol, Security security) : protocol_(protocol) {
    const auto colon = server.rfind(':');
    host_ = QString::fromStdString(server.substr(0, colon));
    const auto port = static_cast<quint16>(std::stoi(server.substr(colon + 1)));
    // With TLS from the start the handshake must be done before the greeting can be read. The
    // other two kinds begin in plain text, and upgrade() encrypts later where the port allows it.
    if (security == Security::FromStart) {
      socket_.connectToHostEncrypted(host_, port);
      if (!socket_.waitForEncrypted(kWaitMs)) throw std::runtime_error("no TLS on " + server);
    } else {
      socket_.connectToHost(host_, port);
      if (!socket_.waitForConnected(kWaitMs)) throw std::runtime_error("nothing listens on " + server);
    }
    // Read here so that the first command() gets its own reply and not the greeting.
    greeting_ = line();
  }

  const std::string& greeting() const { return greeting_; }

  // Data may arrive with half a line or with several, so this waits until a full line is buffered
  // and returns buffered lines without waiting. The time limit starts anew whenever data arrives.
  std::string line() {
    while (!socket_.canReadLine())
      if (!socket_.waitForReadyRead(kWaitMs)) throw std::runtime_error("the server stopped answering");
    return std::string(ascii::withoutLineEnd(socket_.readLine().toStdString()));
  }

  // Returns only the first line of the reply; the caller must take the rest of a longer one with
  // line(). The text may hold several lines itself, as the message after DATA does.
  std::string command(const std::string& text) {
    socket_.write(QByteArray::fromStdString(text + "\r\n"));
    return line();
  }

  // What the server offers now: the lines of CAPA, or of EHLO without their "250-" / "250 ".
  std::vector<std::string> capabilities() {
    std::vector<std::string> lines;
    if (protocol_ == Protocol::Pop3) {
      if (command("CAPA").rfind("+OK", 0) != 0) throw std::runtime_error("CAPA refused");
      for (std::string capability = line(); capability != "."; capability = line()) lines.push_back(capability);
      return lines;
    }
    // A - after the code announces another line, a space the last one: 250-STARTTLS adds STARTTLS
    // and reads on. The first entry is the server's greeting, not a capability.
    for (std::string reply = command("EHLO client.test"); ; reply = line()) {
      lines.push_back(reply.substr(4));
      if (reply.size() < 4 || reply[3] != '-') return lines;
    }
  }

  // The answer still comes in plain text, and the handshake may start only after it. The
  // capabilities must be asked again afterwards, as the offer may have changed.
  void upgrade() {
    const std::string answer = command(protocol_ == Protocol::Pop3 ? "STLS" : "STARTTLS");
    if (answer.rfind(protocol_ == Protocol::Pop3 ? "+OK" : "220", 0) != 0)
      throw std::runtime_error("no upgrade to TLS: " + answer);
    socket_.startClientEncryption();
    if (!socket_.waitForEncrypted(kWaitMs)) throw std::runtime_error("the TLS upgrade failed");
  }

  // AUTH with the initial response; a refusal challenge is answered with an empty line, as the mechanisms want.
  // The last answer, and the challenge when there was one.
  std::string authenticate(const std::string& mechanism, const std::string& response,
                           std::string* challenge = nullptr) {
    const QByteArray initial = QByteArray::fromStdString(response).toBase64();
    std::string answer = command("AUTH " + mechanism + " " + initial.toStdString());
    const std::string prompt = protocol_ == Protocol::Pop3 ? "+ " : "334 ";
    // A prompt in place of a final answer is the refusal challenge, its reason in base64. The
    // final answer follows only after the empty line. When there is no prompt, the caller's
    // challenge string stays as it was.
    if (answer.rfind(prompt, 0) == 0) {
      if (challenge)
        *challenge = QByteArray::fromBase64(QByteArray::fromStdString(answer.substr(prompt.size()))).toStdString();
      answer = command("");
    }
    return answer;
  }

 private:
  Protocol protocol_;
  QString host_;
  QSslSocket socket_;
  std::string greeting_;
};

// For user ann and token T this is user=ann, \x01, auth=Bearer T, \x01, \x01. The literal is split
// after \x01 because the a of auth is a hex digit and would be read into the escape.
std::string xoauth2(const std::string& user, const std::string& token) {
  return "user=" + user + "\x01" + "auth=Bearer " + token + "\x01\x01";
}

// The header before the first \x01 names the user, and n says that no channel binding is used; the
// rest is as in xoauth2().
std::string oauthBearer(const std::string& user, const std::string& token) {
  return "n,a=" + user + ",\x01" + "auth=Bearer " + token + "\x01\x01";
}

// Compares whole lines, so the same mechanisms in another order don't match.
bool holds(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

struct Port {
  const char* what;
  std::string server;
  Protocol protocol;
  Security security;
};

class OAuth2MailRigTest : public OAuth2RigTest {
 protected:
  // The order counts: other tests take index 0 for POP3 with STLS and index 3 for SMTP with
  // STARTTLS.
  std::vector<Port> ports() const {
    return {{"POP3 with STLS", oauth2().popServer(), Protocol::Pop3, Security::Upgrade},
            {"POP3S", oauth2().popsServer(), Protocol::Pop3, Security::FromStart},
            {"POP3 without TLS", oauth2().plainPopServer(), Protocol::Pop3, Security::None},
            {"SMTP with STARTTLS", oauth2().smtpServer(), Protocol::Smtp, Security::Upgrade},
            {"SMTPS", oauth2().smtpsServer(), Protocol::Smtp, Security::FromStart},
            {"SMTP without TLS", oauth2().plainSmtpServer(), Protocol::Smtp, Security::None}};
  }

  // A session ready for AUTH: greeted, upgraded to TLS where the port offers it, capabilities asked.
  static std::unique_ptr<RawSession> readyForAuth(const Port& port) {
    auto session = std::make_unique<RawSession>(port.server, port.protocol, port.security);
    // SMTP wants EHLO before STARTTLS or AUTH; the POP3 ports without an upgrade go from the
    // greeting straight to AUTH.
    if (port.protocol == Protocol::Smtp || port.security == Security::Upgrade) session->capabilities();
    if (port.security == Security::Upgrade) session->upgrade();
    // STARTTLS makes the server forget the earlier EHLO, so it is sent again before AUTH.
    if (port.protocol == Protocol::Smtp) session->capabilities();
    return session;
  }

  static std::string accepted(Protocol protocol) { return protocol == Protocol::Pop3 ? "+OK" : "235"; }
};

TEST_F(OAuth2MailRigTest, EachPortOffersTheMechanismsWhereItShould) {
  const std::string pop3Sasl = "SASL XOAUTH2 OAUTHBEARER", smtpAuth = "AUTH XOAUTH2 OAUTHBEARER";
  for (const Port& port : ports()) {
    RawSession session(port.server, port.protocol, port.security);
    const auto offered = session.capabilities();
    const std::string mechanisms = port.protocol == Protocol::Pop3 ? pop3Sasl : smtpAuth;
    const bool upgrade = holds(offered, port.protocol == Protocol::Pop3 ? "STLS" : "STARTTLS");
    EXPECT_EQ(upgrade, port.security == Security::Upgrade) << port.what;
    // SMTP offers AUTH only once the line is encrypted, as the providers do.
    const bool authBeforeTls = port.protocol == Protocol::Pop3 || port.security != Security::Upgrade;
    // For SMTP with STARTTLS authBeforeTls is false: the mechanisms must be missing now and
    // present after the upgrade below. With STLS they are expected both times.
    EXPECT_EQ(holds(offered, mechanisms), authBeforeTls) << port.what;
    if (port.security == Security::Upgrade) {
      session.upgrade();
      EXPECT_TRUE(holds(session.capabilities(), mechanisms)) << port.what << " after the upgrade";
    }
  }
  // The password servers offer no OAuth2: the client's test of a server without XOAUTH2 relies on that.
  RawSession pop3(rig().popServer(), Protocol::Pop3, Security::Upgrade);
  EXPECT_TRUE(holds(pop3.capabilities(), "SASL PLAIN LOGIN"));
  RawSession smtp(rig().smtpServer(), Protocol::Smtp, Security::Upgrade);
  smtp.capabilities();
  smtp.upgrade();
  const auto smtpOffer = smtp.capabilities();
  // Looks for an AUTH line that lacks XOAUTH2, so an offer with no AUTH line at all fails too.
  EXPECT_TRUE(std::any_of(smtpOffer.begin(), smtpOffer.end(), [](const std::string& capability) {
    return capability.rfind("AUTH ", 0) == 0 && capability.find("XOAUTH2") == std::string::npos;
  }));
}

TEST_F(OAuth2MailRigTest, AMintedTokenLogsOnToTheUsersMailboxOnEveryPort) {
  rig().deliver(user, {MailRig::messageText("a@example.org", "for the token")});
  for (const Port& port : ports()) {
    const auto session = readyForAuth(port);
    const std::string token = oauth2().mint(user.name, client.id).accessToken;
    EXPECT_EQ(session->authenticate("XOAUTH2", xoauth2(user.name, token)).substr(0, 3), accepted(port.protocol))
        << port.what;
    if (port.protocol == Protocol::Pop3) {
      // STAT gives the message count first; the 1 is the message delivered above, which shows that
      // the token opened this user's mailbox.
      EXPECT_EQ(session->command("STAT").substr(0, 5), "+OK 1") << port.what;
    }
  }
  const auto bearer = readyForAuth(ports().front());
  const std::string token = oauth2().mint(user.name, client.id).accessToken;
  EXPECT_EQ(bearer->authenticate("OAUTHBEARER", oauthBearer(user.name, token)).substr(0, 3), "+OK");
}

TEST_F(OAuth2MailRigTest, TokensThatAreNotActiveForTheUserAreRefused) {
  const MailUser other = rig().createUser();
  const OAuth2Tokens expired = oauth2().mint(user.name, client.id);
  oauth2().expireAccessTokens(client.id, user.name);
  // Minted after the expiry above, so that the revocation alone is the reason for its refusal.
  const OAuth2Tokens revoked = oauth2().mint(user.name, client.id);
  oauth2().revokeAccessToken(revoked.accessToken);
  const std::string othersToken = oauth2().mint(other.name, client.id).accessToken;
  struct Case {
    const char* what;
    std::string token;
  } cases[] = {{"expired", expired.accessToken}, {"revoked", revoked.accessToken},
               {"another user's", othersToken}, {"unknown", "no-such-token"}};
  for (const Port& port : {ports()[0], ports()[3]}) {
    for (const Case& c : cases) {
      std::string challenge;
      const std::string answer = readyForAuth(port)->authenticate("XOAUTH2", xoauth2(user.name, c.token), &challenge);
      EXPECT_EQ(answer.substr(0, 4), port.protocol == Protocol::Pop3 ? "-ERR" : "535 ")
          << port.what << ", " << c.what;
      EXPECT_NE(challenge.find("\"status\":\"401\""), std::string::npos) << port.what << ", " << c.what;
    }
  }
}

TEST_F(OAuth2MailRigTest, MailSentAfterATokenLogOnArrives) {
  const auto session = readyForAuth(ports()[3]);
  const std::string token = oauth2().mint(user.name, client.id).accessToken;
  ASSERT_EQ(session->authenticate("XOAUTH2", xoauth2(user.name, token)).substr(0, 3), "235");
  EXPECT_EQ(session->command("MAIL FROM:<" + user.address + ">").substr(0, 3), "250");
  EXPECT_EQ(session->command("RCPT TO:<" + user.address + ">").substr(0, 3), "250");
  EXPECT_EQ(session->command("DATA").substr(0, 3), "354");
  // command() adds the CRLF that completes the closing line with the single dot, and the server
  // answers only then. Its 250 says that the mail was taken, not that it is in the mailbox, hence
  // the wait below.
  EXPECT_EQ(session->command("Subject: restored\r\n\r\nHello.\r\n.").substr(0, 3), "250");
  EXPECT_TRUE(rig().waitForMessageCount(user, 1));
}

}  // namespace
}  // namespace grelvane::testing
