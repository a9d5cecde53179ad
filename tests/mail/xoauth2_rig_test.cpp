#include <gtest/gtest.h>

#include "mail/mail_client.h"
#include "support/mail_rig.h"

// The log-on with an OAuth2 access token against the rig's Dovecot and Postfix.
namespace grelvane::testing {
namespace {

class Xoauth2RigTest : public MailRigTest {
 protected:
  std::unique_ptr<MailClient> tokenClient(const std::string& popServer, const std::string& smtpServer,
                                          const std::string& token) {
    auto mail = std::make_unique<MailClient>();
    mail->popServer = popServer;
    mail->smtpServer = smtpServer;
    mail->popAccount = mail->smtpUser = user.name;
    mail->popPassword = mail->smtpPassword = user.password;  // must never be used
    mail->smtpAuthMethod = "XOAUTH2";
    mail->accessToken = [token] { return token; };
    mail->logNotice = [this](const std::string& line) { notices.push_back(line); };
    return mail;
  }
  std::vector<std::string> notices;
};

// The rig's password servers offer PLAIN and LOGIN only: the token is kept back, and no password goes instead.
TEST_F(Xoauth2RigTest, ServersWithoutXoauth2GetNeitherTokenNorPassword) {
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
    if (c.pop) {
      EXPECT_FALSE(mail->listUidls()) << c.name;
    } else {
      EXPECT_EQ(mail->send("a@example.com", user.address, "Subject: x\r\n\r\nx\r\n"), 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace grelvane::testing
