/*
 * Sends mail through MailClient's SMTP side and judges the result by what lands in the mailbox,
 * read through the rig or with a second client over POP3. A session may be opened step by step
 * with smtpConnect() and smtpLogon(), or left to send(), which sets it up when needed. The value
 * send() returns carries the outcome: 1 for an accepted message, 0 for a failure without a server
 * code, and the server's own code for a refused recipient.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mail/mail_client.h"
#include "support/mail_rig.h"

// The SMTP side of MailClient against the rig's Postfix, which delivers into the rig's Dovecot.
namespace grelvane::testing {
namespace {

class SmtpClientTest : public MailRigTest {
 protected:
  // With logOn false no method is set, and smtpLogon() then merely connects. The user's
  // credentials are those of the mailbox the tests deliver to.
  std::unique_ptr<MailClient> client(const std::string& server = {}, bool logOn = true) {
    auto mail = std::make_unique<MailClient>();
    mail->smtpServer = server.empty() ? rig().smtpServer() : server;
    if (logOn) {
      mail->smtpAuthMethod = "LOGIN";
      mail->smtpUser = user.name;
      mail->smtpPassword = user.password;
    }
    mail->logNotice = [this](const std::string& line) { notices.push_back(line); };
    return mail;
  }
  std::vector<std::string> notices;

  // The one message that arrived in the user's mailbox.
  std::string arrived() {
    // A timeout is recorded without ending the test. The empty string returned for an empty
    // mailbox then makes the caller's search fail, where messages[0] would be out of range.
    EXPECT_TRUE(rig().waitForMessageCount(user, 1));
    const auto messages = rig().serverMessages(user);
    return messages.empty() ? std::string() : messages[0].text;
  }
};

TEST_F(SmtpClientTest, SentMessageShowsUpInThePop3Listing) {
  auto mail = client();
  ASSERT_TRUE(mail->smtpConnect());
  ASSERT_TRUE(mail->smtpLogon());
  const std::string text = "From: Joe Doe <joe@example.com>\r\nSubject: Restored\r\n\r\nHello again.\r\n";
  EXPECT_EQ(mail->send("Joe Doe <joe@example.com>", user.address, text), 1);
  // Ends the SMTP session before the mailbox is read.
  mail.reset();

  ASSERT_TRUE(rig().waitForMessageCount(user, 1));
  MailClient pop;
  pop.popServer = rig().popServer();
  pop.popAccount = user.name;
  pop.popPassword = user.password;
  ASSERT_TRUE(pop.popLogon());
  const auto list = pop.listMessages(1);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).subject, "Restored");
  EXPECT_EQ(list->at(0).sender, "joe@example.com");
  const auto message = pop.fetchMessage(list->at(0).uidl);
  ASSERT_TRUE(message);
  EXPECT_NE(message->wholeText.find("Return-Path: <joe@example.com>"), std::string::npos);  // the bare address
  EXPECT_NE(message->wholeText.find("\r\n\r\nHello again.\r\n"), std::string::npos);
}

TEST_F(SmtpClientTest, SendsLinesStartingWithADotAndBareLineFeedsIntact) {
  // Mixes three hazards: leading dots, which SMTP doubles on the wire, a lone dot, which would
  // otherwise end the message early, and a last line without a line end. The text has to arrive
  // with CR LF throughout and "end" completed by one.
  const std::string text = "Subject: dots\n\n.one dot\n..two dots\n.\nend";
  EXPECT_EQ(client()->send("dots@example.com", user.address, text), 1);
  const std::string received = arrived();
  EXPECT_NE(received.find("\r\n\r\n.one dot\r\n..two dots\r\n.\r\nend\r\n"), std::string::npos) << received;
}

TEST_F(SmtpClientTest, SendsOverTlsFromTheStartOnPort465) {
  auto mail = client(rig().smtpsServer());
  EXPECT_TRUE(mail->smtpLogon());  // connects by itself
  EXPECT_EQ(mail->send("tls@example.com", user.address, "Subject: over TLS\r\n\r\nbody\r\n"), 1);
  EXPECT_NE(arrived().find("Subject: over TLS"), std::string::npos);
}

TEST_F(SmtpClientTest, SendsWithoutLogOnAndWithTheNullSender) {
  auto mail = client({}, false);
  EXPECT_TRUE(mail->smtpLogon());  // no method: only connects
  // A sender without an address becomes the null sender "<>", whereas a recipient without one
  // makes send() return 0, as the refusal test shows.
  EXPECT_EQ(mail->send("no address here", user.address, "Subject: bounce\r\n\r\nbody\r\n"), 1);
  EXPECT_NE(arrived().find("Return-Path: <>"), std::string::npos);
}

TEST_F(SmtpClientTest, FailsWhereTheServerRefuses) {
  auto wrong = client();
  wrong->smtpPassword = "not-the-password";
  EXPECT_TRUE(wrong->smtpConnect());
  EXPECT_FALSE(wrong->smtpLogon());
  // send() on the client whose logon failed must not deliver without authentication; the mailbox
  // count at the end of the test relies on that.
  EXPECT_EQ(wrong->send("a@example.com", user.address, "Subject: x\r\n\r\nx\r\n"), 0);

  auto mail = client({}, false);
  // This client has no logon, so the server will not relay to a foreign domain. Its code comes
  // back unchanged, which lets a caller tell a permanent refusal (5xx) from a local failure (0).
  const int relayRefusal = mail->send("a@example.com", "someone@elsewhere.example", "Subject: relay\r\n\r\nx\r\n");
  EXPECT_GE(relayRefusal, 500) << "the server's own code, a refusal for good";
  EXPECT_LE(relayRefusal, 599);
  EXPECT_EQ(mail->send("a@example.com", "no address", "Subject: x\r\n\r\nx\r\n"), 0);
  // The recipient carries a line end and a second RCPT command. The client cuts out the address,
  // so the message is accepted for the user alone.
  EXPECT_EQ(mail->send("a@example.com", user.address + ">\r\nRCPT TO:<" + rig().defaultUser().address,
                       "Subject: x\r\n\r\nx\r\n"),
            1) << "only the bare address goes into the command";
  // The session goes on after the refusals.
  EXPECT_EQ(mail->send("a@example.com", user.address, "Subject: after\r\n\r\nx\r\n"), 1);
  // Two messages: the one with the overlong recipient and the one sent after the refusals.
  EXPECT_TRUE(rig().waitForMessageCount(user, 2));

  auto nobody = client("127.0.0.1:1");
  EXPECT_FALSE(nobody->smtpConnect());
  EXPECT_EQ(nobody->send("a@example.com", user.address, "x"), 0);
}

TEST_F(SmtpClientTest, RefusesAServerWhoseCertificateIsNotTrustedAndSaysWhy) {
  rig().trustCertificate(false);
  EXPECT_FALSE(client({}, false)->smtpConnect()) << "STARTTLS";
  EXPECT_FALSE(client(rig().smtpsServer())->smtpLogon()) << "TLS on port 465";
  ASSERT_EQ(notices.size(), 2u);
  // Looks for each server's line without assuming an order. With exactly two notices, finding both
  // leaves no room for a repeated or stray line.
  for (const std::string& server : {rig().smtpServer(), rig().smtpsServer()})
    EXPECT_NE(std::find_if(notices.begin(), notices.end(),
                           [&](const std::string& line) {
                             return line.rfind("**Cannot log onto SMTP server " + server + ": certificate not trusted: ",
                                               0) == 0;
                           }),
              notices.end())
        << server;
}

}  // namespace
}  // namespace grelvane::testing
