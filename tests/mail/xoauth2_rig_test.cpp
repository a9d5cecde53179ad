/*
 * Logs on with access tokens against real mail servers run by the rig, over POP3, IMAP and SMTP.
 * Tokens are minted for the test's own user and client, then expired, revoked or used as they are,
 * and the mail servers ask the authorization server about them. The tests check that a good token
 * gives a working session and that a refused or withheld one leaves a single notice and no
 * session. Clients write to the fixture's notices, which loops clear before a round that checks
 * them on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mail/mail_client.h"
#include "support/oauth2_rig.h"

// The log-on with an OAuth2 access token against the rig's Dovecot and Postfix: the password servers, and those
// that take tokens, which the rig's authorization server mints and checks.
namespace grelvane::testing {
namespace {

class Xoauth2RigTest : public OAuth2RigTest {
 protected:
  // A client takes one server per protocol; tests pass an empty text for the protocol they do not
  // use. The real password of the user is set, so a fallback to it could succeed and would show up
  // as an unexpected log-on.
  std::unique_ptr<MailClient> tokenClient(const std::string& popServer, const std::string& smtpServer,
                                          const std::string& token) {
    auto mail = std::make_unique<MailClient>();
    mail->popServer = popServer;
    mail->smtpServer = smtpServer;
    mail->popAccount = mail->smtpUser = user.name;
    mail->popPassword = mail->smtpPassword = user.password;  // must never be used
    mail->smtpAuthMethod = "XOAUTH2";
    mail->accessToken = [token](TokenUse) { return token; };
    // The callback writes to the fixture, so a client must not outlive the test that made it.
    mail->logNotice = [this](const std::string& line) { notices.push_back(line); };
    return mail;
  }
  // Each call asks for a new token for the same user and client, so a test can spoil one token and
  // still mint a good one.
  std::string mint() const { return oauth2().mint(user.name, client.id).accessToken; }
  // How often the mail servers asked the authorization server about a token of this test's client.
  int introspections() const { return oauth2().counters(client.id).endpoint("/introspect"); }

  // Collects the lines of all clients made in a test, in the order they were logged.
  std::vector<std::string> notices;
};

// The rig's password servers offer PLAIN and LOGIN only: the token is kept back, and no password goes instead.
TEST_F(Xoauth2RigTest, ServersWithoutXoauth2GetNeitherTokenNorPassword) {
  // A made-up text is enough here, as it must not reach a server that would check it.
  const std::string token = "a-token-that-no-server-here-takes";
  const struct {
    const char* name;
    std::string server;
    bool pop;
  } cases[] = {
      {"POP3 with STLS", rig().popServer(), true},
      {"POP3 with TLS from the start", rig().popsServer(), true},
      {"SMTP with STARTTLS", rig().smtpServer(), false},
      {"SMTP with TLS from the start", rig().smtpsServer(), false},
  };
  for (const auto& c : cases) {
    notices.clear();
    auto mail = tokenClient(c.server, c.server, token);
    EXPECT_FALSE(c.pop ? mail->popLogon() : mail->smtpLogon()) << c.name;
    EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto " + std::string(c.pop ? "POP3" : "SMTP") +
                                                " server " + c.server +
                                                ": the server offers no XOAUTH2 log-on, so the access token was "
                                                "not sent"})
        << c.name;
    // A failed log-on must leave no usable session: listing gives no value, and sending reports 0
    // messages.
    if (c.pop) {
      EXPECT_FALSE(mail->listUidls()) << c.name;
    } else {
      EXPECT_EQ(mail->send("a@example.com", user.address, "Subject: x\r\n\r\nx\r\n"), 0) << c.name;
    }
  }
}

TEST_F(Xoauth2RigTest, AMintedTokenListsTheMailboxOverStlsAndOverTlsFromTheStart) {
  rig().deliver(user, {MailRig::messageText("Joe Doe <joe@example.com>", "First"),
                       MailRig::messageText("ann@example.com", "Second")});
  // The list read by the rig itself is the reference for what the client must see, in the same
  // order.
  const auto uidls = rig().serverUidls(user);
  for (const std::string& server : {oauth2().popServer(), oauth2().popsServer()}) {
    notices.clear();
    // A fresh token for each server keeps the rounds independent of each other.
    auto mail = tokenClient(server, {}, mint());
    // On failure the client's own notice is added to the output, as it holds the reason for the
    // refusal.
    ASSERT_TRUE(mail->popLogon()) << server << (notices.empty() ? "" : ": " + notices.front());
    const auto list = mail->listMessages();
    ASSERT_TRUE(list) << server;
    ASSERT_EQ(list->size(), 2u) << server;
    EXPECT_EQ((*list)[0].sender, "joe@example.com") << server;
    EXPECT_EQ((*list)[1].subject, "Second") << server;
    EXPECT_EQ(mail->listUidls(), uidls) << server;
    // The listing and the fetch run in the session opened above. The first entry belongs to the
    // message delivered first, hence the subject "First" below.
    const auto message = mail->fetchMessage(uidls[0]);
    ASSERT_TRUE(message) << server;
    EXPECT_EQ(message->subject, "First") << server;
    EXPECT_TRUE(notices.empty()) << server;
  }
}

// Over IMAP the token goes in AUTHENTICATE XOAUTH2 with its initial response (SASL-IR); a refused one is reported
// as over POP3.
TEST_F(Xoauth2RigTest, AMintedTokenListsTheMailboxOverImapAndARefusedOneIsReported) {
  rig().deliver(user, {MailRig::messageText("Joe Doe <joe@example.com>", "First")});
  for (const std::string& server : {oauth2().imapServer(), oauth2().imapsServer()}) {
    notices.clear();
    auto mail = tokenClient({}, {}, mint());
    // With this flag popLogon and the listing go over IMAP to imapServer, and the empty POP3
    // server is not used.
    mail->imap = true;
    mail->imapServer = server;
    ASSERT_TRUE(mail->popLogon()) << server << (notices.empty() ? "" : ": " + notices.front());
    const auto list = mail->listMessages();
    ASSERT_TRUE(list && list->size() == 1) << server;
    EXPECT_EQ((*list)[0].subject, "First") << server;
    EXPECT_TRUE(notices.empty()) << server;
  }
  // The token is minted and then revoked, so it has the right form and only its state at the
  // authorization server makes it fail.
  const std::string revoked = mint();
  oauth2().revokeAccessToken(revoked);
  auto mail = tokenClient({}, {}, revoked);
  mail->imap = true;
  mail->imapServer = oauth2().imapServer();
  bool refusedReported = false;
  // The callback receives the refused token itself. Comparing it shows that the client reports the
  // right one, not merely that something was refused.
  mail->accessTokenRefused = [&](const std::string& token) { refusedReported = token == revoked; };
  EXPECT_FALSE(mail->popLogon());
  // The notice has the POP3 form, without the reply number that SMTP refusals carry.
  EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto IMAP server " + oauth2().imapServer() +
                                              ": the server refused the access token (error status 401)"});
  EXPECT_TRUE(refusedReported);
}

TEST_F(Xoauth2RigTest, SendsWithAMintedTokenOverStartTlsAndOverTlsFromTheStart) {
  const std::string servers[] = {oauth2().smtpServer(), oauth2().smtpsServer()};
  for (const std::string& server : servers) {
    // There is no separate log-on here: send has to log on by itself with the token.
    auto mail = tokenClient({}, server, mint());
    // The server's name in the subject tells the two messages apart in the mailbox later.
    EXPECT_EQ(mail->send("Joe Doe <joe@example.com>", user.address, "Subject: restored via " + server + "\r\n\r\nHello.\r\n"), 1)
        << server << (notices.empty() ? "" : ": " + notices.front());
  }
  // A message accepted by SMTP reaches the mailbox only some time later, so the test waits for
  // both before it reads them.
  ASSERT_TRUE(rig().waitForMessageCount(user, 2));
  const auto messages = rig().serverMessages(user);
  for (const std::string& server : servers)
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const ServerMessage& message) {
      // Searches all messages, because the two may arrive in either order. The CR LF at the end
      // makes the whole subject match, not just its beginning.
      return message.text.find("Subject: restored via " + server + "\r\n") != std::string::npos;
    })) << server;
  // The notices were not cleared between the rounds, so this covers both servers.
  EXPECT_TRUE(notices.empty());
}

// Whatever the reason, the server's refusal reaches the log with its status, and no password goes instead.
TEST_F(Xoauth2RigTest, ATokenThatIsNotActiveIsRefusedWithTheServersStatus) {
  const std::string expired = mint();
  // This works on the tokens of the client and user as a group, so the token to be revoked is
  // minted only afterwards. Its refusal then comes from the revocation and not from the expiry.
  oauth2().expireAccessTokens(client.id, user.name);
  const std::string revoked = mint();
  oauth2().revokeAccessToken(revoked);
  // The 400 characters of the unknown token alone take 536 in base64, more than the 512 octets of
  // an SMTP command and the 255 of a POP3 one. It therefore goes out after a bare AUTH command,
  // which covers the refusal on that path too.
  const struct {
    const char* name;
    std::string token;
  } tokens[] = {
      {"expired", expired},
      {"revoked", revoked},
      {"unknown, too long for one command", std::string(400, 'x')},
  };
  for (const auto& t : tokens) {
    for (const bool pop : {true, false}) {
      notices.clear();
      const std::string server = pop ? oauth2().popServer() : oauth2().smtpServer();
      auto mail = tokenClient(server, server, t.token);
      EXPECT_FALSE(pop ? mail->popLogon() : mail->smtpLogon()) << server << ", " << t.name;
      // Stops the test here if there is no notice or more than one, as the lines below read
      // notices[0].
      ASSERT_EQ(notices.size(), 1u) << server << ", " << t.name;
      // The reasons for the refusal differ, but the line does not: the status is 401 for all three
      // tokens, and only SMTP adds its reply number.
      EXPECT_EQ(notices[0], "**Cannot log onto " + std::string(pop ? "POP3" : "SMTP") + " server " + server +
                                ": the server refused the access token (" + (pop ? "" : "reply 535, ") +
                                "error status 401)")
          << t.name;
      EXPECT_EQ(notices[0].find(t.token), std::string::npos) << t.name;
      if (pop) {
        EXPECT_FALSE(mail->listUidls()) << t.name;
      } else {
        EXPECT_EQ(mail->send("a@example.com", user.address, "Subject: x\r\n\r\nx\r\n"), 0) << t.name;
      }
    }
  }
}

// Servers that offer XOAUTH2 on a line without TLS: the token never reaches them, even with plain text allowed
// (the authorization server is never asked about it).
TEST_F(Xoauth2RigTest, APlainLineThatOffersXoauth2NeverGetsTheToken) {
  // The token is a real one, so a server that received it would ask about it, and the count below
  // would show that.
  const std::string token = mint();
  for (const bool pop : {true, false}) {
    notices.clear();
    const std::string server = pop ? oauth2().plainPopServer() : oauth2().plainSmtpServer();
    auto mail = tokenClient(server, server, token);
    // Plain text is allowed on purpose: this setting may permit a password without TLS, but must
    // not let a token through.
    mail->allowPlainText = true;
    EXPECT_FALSE(pop ? mail->popLogon() : mail->smtpLogon()) << server;
    EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto " + std::string(pop ? "POP3" : "SMTP") +
                                                " server " + server +
                                                ": the server offers no TLS, so the access token was not sent"});
  }
  // Zero shows from the servers' side that the token did not arrive, independently of what the
  // client logs.
  EXPECT_EQ(introspections(), 0);
  // The counter-check: the same token logs on over TLS and raises the count. Without it, the zero
  // above could also come from a bad token or a counter that does not work.
  EXPECT_TRUE(tokenClient(oauth2().popServer(), {}, token)->popLogon()) << "the token itself is good";
  EXPECT_GT(introspections(), 0);
}

}  // namespace
}  // namespace grelvane::testing
