/*
 * Runs the token log-on of the mail client against scripted servers and checks both what went over
 * the line and what was logged. A TokenCase sets how the server behaves and which token is used,
 * and each case runs once over POP3 and once over SMTP through the Protocol table. After the
 * client is gone, the lines the server received show whether AUTH and the token were sent, and the
 * notices must match exactly. Two further tests cover a log-on that must fail before connecting
 * and the reading of the server's error status.
 */
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "mail/mail_client.h"
#include "mail/xoauth2.h"
#include "support/loopback_socket.h"
#include "support/script_server.h"
#include "support/token_mail_servers.h"

// The log-on with an OAuth2 access token (SASL XOAUTH2) against scripted POP3 and SMTP servers that speak TLS.
namespace grelvane {
namespace {

using testing::base64Of;
using testing::FakeServer;
using testing::FakeTls;
using testing::kErrorJson;
using testing::pop3Script;
using testing::smtpScript;
using testing::TokenAnswer;
using testing::TokenServer;
using testing::Xoauth2Offer;

// What differs between the two protocols, so that each test body is written once and loops over
// both.
struct Protocol {
  const char* name;
  std::function<FakeServer::Script(const TokenServer&)> script;
  std::size_t longestCommand;  // CR LF included
  std::function<bool(MailClient&)> logOn;
  std::function<bool(MailClient&)> useSession;  // after the log-on: the session works
};
// The command limits of 255 and 512 octets decide whether a token fits on the AUTH line. The
// session check is a real operation: POP3 must list the one message "uid-1", and SMTP must report
// one accepted message.
const Protocol kProtocols[] = {
    {"POP3", pop3Script, 255, [](MailClient& mail) { return mail.popLogon(); },
     [](MailClient& mail) { return mail.listUidls() == std::vector<std::string>{"uid-1"}; }},
    {"SMTP", smtpScript, 512, [](MailClient& mail) { return mail.smtpLogon(); },
     [](MailClient& mail) { return mail.send("a@example.com", "b@example.com", "Subject: x\r\n\r\nx\r\n") == 1; }},
};

// A client of both protocols on the server, that logs on with the token; plain text allowed, which must make no
// difference to a token.
std::unique_ptr<MailClient> tokenClient(const std::string& server, std::function<std::optional<std::string>()> token,
                                        std::vector<std::string>& notices) {
  auto mail = std::make_unique<MailClient>();
  mail->popServer = mail->smtpServer = server;
  mail->popAccount = mail->smtpUser = "user";
  // Passwords are set on purpose: if the client fell back to them, the server would receive a
  // password command and the test would fail.
  mail->popPassword = mail->smtpPassword = "secret";
  mail->smtpAuthMethod = "XOAUTH2";
  mail->allowPlainText = true;
  mail->timeout = 2;
  // The token is handed out by a callback, the same one for every TokenUse. An empty optional
  // means that there is no token.
  mail->accessToken = [token = std::move(token)](TokenUse) { return token(); };
  // The notices are captured by reference, so the caller's vector must outlive the client.
  mail->logNotice = [&notices](const std::string& line) { notices.push_back(line); };
  return mail;
}

const std::string kToken = "ya29.a0-token-for-tests_0123456789abcdefghijklmnopqrstuvwxyz";
// With the account "user", the longest token whose initial response keeps AUTH within POP3's 255 octets.
const std::string kLongestInlinePop3Token(156, 't');

// One server behaviour and token with the expected outcome. An empty smtpReason means that both
// protocols log the same reason.
struct TokenCase {
  const char* name;
  TokenServer server;
  std::string token;
  bool loggedOn;
  std::string reason;  // of the "**" line
  std::string smtpReason = {};  // where SMTP's differs
  // The two flags differ when the server refuses a bare AUTH command: AUTH went out, but the
  // token, which would have followed the server's "+", did not.
  bool authSent = true;  // an AUTH command went out
  bool tokenSent = true;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class Xoauth2Logon : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Xoauth2Logon, SendsTheTokenOnlyOverTlsToAServerThatOffersXoauth2) {
  const TokenCase& c = GetParam();
  FakeTls::get();
  // The XOAUTH2 response: the fields are separated by \x01 and closed by two of them. The literal
  // is split before "auth" because the hex escape would otherwise take in the "a".
  const std::string response = base64Of("user=user\x01" "auth=Bearer " + c.token + "\x01\x01");
  for (const Protocol& protocol : kProtocols) {
    const std::string name = std::string(protocol.name) + ": " + c.name;
    std::vector<std::string> notices;
    FakeServer server(protocol.script(c.server));
    {
      // The client lives only in this inner block, so it can send nothing more by the time the
      // received lines are read below.
      auto mail = tokenClient(server.address(), [&c] { return c.token; }, notices);
      EXPECT_EQ(protocol.logOn(*mail), c.loggedOn) << name;
      if (c.loggedOn) {
        EXPECT_TRUE(protocol.useSession(*mail)) << name;
      }
    }
    const auto received = server.received();
    const auto sent = [&](const std::string& line) { return std::count(received.begin(), received.end(), line) > 0; };
    // 13 is the length of "AUTH XOAUTH2 " and 2 that of CR LF. With a token of 156 characters the
    // response has 9 + 1 + 12 + 156 + 2 = 180 bytes, 240 in base64, and 13 + 240 + 2 = 255 just
    // fits POP3. One more character makes 244 in base64 and 259 in all, too long for POP3 but not
    // for SMTP's 512.
    const bool initialResponse = 13 + response.size() + 2 <= protocol.longestCommand;
    EXPECT_EQ(server.receivedStartingWith("AUTH"), c.authSent) << name;
    // The token is looked for where it belongs: on the AUTH line if it fits, otherwise on a line
    // of its own. Whole lines are compared, so a truncated token would not count.
    EXPECT_EQ(initialResponse ? sent("AUTH XOAUTH2 " + response) : sent(response), c.tokenSent) << name;
    if (!initialResponse && c.authSent) {
      EXPECT_TRUE(sent("AUTH XOAUTH2")) << name << ": the response after the '+'";
    }
    // In XOAUTH2 a refusal may first come as a challenge holding the error. The client has to
    // answer it with an empty line before the server gives its final refusal.
    if (c.server.answer == TokenAnswer::ErrorChallenge) {
      EXPECT_TRUE(sent("")) << name << ": the empty response";
    }
    EXPECT_FALSE(server.receivedStartingWith("USER") || server.receivedStartingWith("PASS") ||
                 server.receivedStartingWith("AUTH LOGIN") || server.receivedStartingWith("AUTH PLAIN"))
        << name << ": never a password";

    const std::string reason = std::string(protocol.name) == "SMTP" && !c.smtpReason.empty() ? c.smtpReason : c.reason;
    // A successful log-on logs nothing, and a failed one exactly one line.
    const auto expected = c.loggedOn ? std::vector<std::string>{}
                                     : std::vector<std::string>{"**Cannot log onto " + std::string(protocol.name) +
                                                                " server " + server.address() + ": " + reason};
    EXPECT_EQ(notices, expected) << name;
    // The token must not show up in the log, neither as it is nor inside the base64 response, from
    // which it could be read back.
    for (const std::string& line : notices)
      EXPECT_TRUE(line.find(c.token) == std::string::npos && line.find(response) == std::string::npos) << name;
  }
}

const std::string kRefused = "the server refused the access token";

// The defaults of TokenServer describe a server that takes the token after STARTTLS. The two cases
// with RefuseAtOnce differ only in token length: kToken fits on the AUTH line and so has been sent
// when the refusal comes, while the 2000-character one is still held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, Xoauth2Logon,
    ::testing::Values(
        TokenCase{"AcceptedAfterStartTls", {}, kToken, true, ""},
        TokenCase{"LongestTokenInTheAuthLine", {}, kLongestInlinePop3Token, true, ""},
        TokenCase{"TokenOneOctetTooLongForAPop3Command", {}, kLongestInlinePop3Token + "t", true, ""},
        TokenCase{"TokenTooLongForAnyCommand", {}, std::string(2000, 'k'), true, ""},
        TokenCase{"NoXoauth2Offered", {true, Xoauth2Offer::Never}, kToken, false, std::string(kNoXoauth2), {},
                  false, false},
        TokenCase{"Xoauth2OfferedOnlyBeforeTls", {true, Xoauth2Offer::BeforeTlsOnly}, kToken, false,
                  std::string(kNoXoauth2), {}, false, false},
        TokenCase{"PlainLineThatOffersXoauth2", {false}, kToken, false, std::string(kTokenNeedsTls), {}, false,
                  false},
        TokenCase{"RefusedWithAnErrorChallenge", {true, Xoauth2Offer::Always, TokenAnswer::ErrorChallenge}, kToken,
                  false, kRefused + " (error status invalid_token)",
                  kRefused + " (reply 535, error status invalid_token)"},
        TokenCase{"LongTokenRefusedWithAnErrorChallenge",
                  {true, Xoauth2Offer::Always, TokenAnswer::ErrorChallenge}, std::string(2000, 'k'), false,
                  kRefused + " (error status invalid_token)", kRefused + " (reply 535, error status invalid_token)"},
        TokenCase{"RefusedAtOnce", {true, Xoauth2Offer::Always, TokenAnswer::RefuseAtOnce}, kToken, false, kRefused,
                  kRefused + " (reply 535)"},
        TokenCase{"AuthCommandRefusedBeforeTheLongToken", {true, Xoauth2Offer::Always, TokenAnswer::RefuseAtOnce},
                  std::string(2000, 'k'), false, "the server refused AUTH XOAUTH2",
                  "the server refused AUTH XOAUTH2 (reply 535)", true, false}),
    [](const auto& info) { return info.param.name; });

// Without a usable token not a word goes to the server: it is not even connected to.
TEST(Xoauth2LogonWithoutAToken, FailsBeforeConnecting) {
  const std::string noToken = "no OAuth2 access token, so nothing was sent";
  const std::string control = "the account or the access token holds a control character, so nothing was sent";
  // The byte \x01 separates the fields of the response, so one inside the account or token would
  // add a field of its own. An empty token counts as no token.
  const struct {
    const char* name;
    std::optional<std::string> token;
    std::string account;
    std::string reason;
  } cases[] = {
      {"no token", std::nullopt, "user", noToken},
      {"an empty token", "", "user", noToken},
      {"a token with a separator", "abc\x01" "auth=Bearer other", "user", control},
      {"a token with a line end", "abc\r\nQUIT", "user", control},
      {"an account with a separator", kToken, "user\x01" "auth=Bearer other", control},
  };
  for (const auto& c : cases) {
    for (const Protocol& protocol : kProtocols) {
      uint16_t port = 0;
      // The port is open but nothing accepts on it. The system would still complete a connection
      // from the client and queue it, which makes the attempt visible to poll.
      const int listener = testing::listenOnLoopback(port);
      std::vector<std::string> notices;
      auto mail = tokenClient("127.0.0.1:" + std::to_string(port), [&c] { return c.token; }, notices);
      // Replaces the account "user" that tokenClient set, for the case where the account holds the
      // control character.
      mail->popAccount = mail->smtpUser = c.account;
      EXPECT_FALSE(protocol.logOn(*mail)) << protocol.name << ", " << c.name;
      // Using the session after the failed log-on must fail too, and without another notice, as
      // the check below expects just one.
      EXPECT_FALSE(protocol.useSession(*mail)) << protocol.name << ", " << c.name;
      // A waiting connection makes a listening socket readable. The timeout of 0 only looks at the
      // present state, and a result of 0 means that nobody connected.
      pollfd poller{listener, POLLIN, 0};
      EXPECT_EQ(::poll(&poller, 1, 0), 0) << protocol.name << ", " << c.name << ": a connection came";
      ::close(listener);
      EXPECT_EQ(notices, std::vector<std::string>{"**Cannot log onto " + std::string(protocol.name) +
                                                  " server 127.0.0.1:" + std::to_string(port) + ": " + c.reason})
          << protocol.name << ", " << c.name;
    }
  }
}

// The status of the error challenge goes into the log line only as a short plain word.
TEST(Xoauth2ErrorStatus, TakesOnlyAShortPlainStatusFromTheChallenge) {
  // A status may be a JSON string or a number. One with spaces, line breaks or too many characters
  // gives an empty result, as do challenges that are not base64 or not JSON. The line break case
  // would otherwise start a log line of its own, and the kToken case would put the token into the
  // log.
  const struct {
    std::string challenge;
    std::string status;
  } cases[] = {
      {base64Of(kErrorJson), "invalid_token"},
      {base64Of(R"({"status":"401","schemes":"Bearer"})"), "401"},
      {base64Of(R"({"status":400})"), "400"},
      {base64Of(R"({"schemes":"bearer"})"), ""},
      {base64Of(R"({"status":"bad\r\n**Logged onto"})"), ""},
      {base64Of(R"({"status":"a status with spaces"})"), ""},
      {base64Of(R"({"status":")" + kToken + R"("})"), ""},
      {base64Of("not json"), ""},
      {"%%% not base64", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xoauth2ErrorStatus(c.challenge), c.status) << c.challenge;
}

}  // namespace
}  // namespace grelvane
