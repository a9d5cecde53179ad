#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/mail_rig.h"

namespace grelvane::testing {

// A client of the test authorization server. The secret is empty for a public client.
struct OAuth2Client {
  std::string id;
  std::string secret;
};

// A token pair as the server issued it.
struct OAuth2Tokens {
  std::string accessToken;
  std::string refreshToken;
  int expiresIn = 0;
};

// How one client's requests were answered: by grant ("authorization_code", "refresh_token", "device_code"), by
// endpoint ("/authorize", "/token", "/device", "/device/verify", "/introspect") and by error code answered
// ("invalid_grant", "invalid_client", "authorization_pending", "slow_down", ...). Missing names count 0.
struct OAuth2Counters {
  std::map<std::string, int> grants, endpoints, errors;
  int grant(const std::string& name) const { return countOf(grants, name); }
  int endpoint(const std::string& name) const { return countOf(endpoints, name); }
  int error(const std::string& name) const { return countOf(errors, name); }

 private:
  static int countOf(const std::map<std::string, int>& counts, const std::string& name) {
    const auto found = counts.find(name);
    return found == counts.end() ? 0 : found->second;
  }
};

// Settings of one client on the server; those left unset stay as they are. Lifetimes and intervals in seconds.
struct OAuth2ClientSettings {
  // A refresh gives a new refresh token and revokes the old one (on by default).
  std::optional<bool> rotation = std::nullopt;
  std::optional<int> accessLifetime = std::nullopt;  // of the access tokens the grants issue (3600)
  std::optional<int> codeLifetime = std::nullopt;    // of authorization codes (600)
  std::optional<int> deviceLifetime = std::nullopt;  // of device codes (900)
  std::optional<int> deviceInterval = std::nullopt;  // the polling interval the device authorization gives (5)
};

// An HTTP answer of the server, as it came.
struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string location;  // the Location header of a redirect
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The test authorization server that tests/rig/mail-rig.sh started beside the mail servers, read from the rig
// folder's "env" file, driven through its admin routes (always on 127.0.0.1). Tokens name a rig user; the
// introspection answer carries that name, so a token of a user logs on to that user's mailbox. The helpers throw
// std::runtime_error when the server does not answer as expected.
//
// The server is shared by every test that runs at once: a test registers a client of its own (OAuth2RigTest does),
// so that its settings, faults and counters are its own, and filters by client when it expires or revokes.
class OAuth2Rig {
 public:
  static std::optional<OAuth2Rig> fromEnvironment(std::string* problem = nullptr);

  const std::string& url() const { return url_; }  // http://127.0.0.1:PORT
  std::string authorizeUrl() const { return url_ + "/authorize"; }
  std::string tokenUrl() const { return url_ + "/token"; }
  std::string deviceUrl() const { return url_ + "/device"; }
  // The two clients the rig registers at start, shared by all tests.
  const OAuth2Client& publicClient() const { return publicClient_; }
  const OAuth2Client& confidentialClient() const { return confidentialClient_; }

  // The mail servers that take SASL XOAUTH2 and OAUTHBEARER (and nothing else), as MailClient takes them
  // ("host:port"). They serve the rig's users and mailboxes, so mail delivered for a user is what its token sees.
  std::string popServer() const;        // POP3 on 127.0.0.1, offering STLS
  std::string popsServer() const;       // POP3 with TLS from the start: port 995 of an address of its own
  std::string plainPopServer() const;   // POP3 that offers the mechanisms without any TLS
  std::string imapServer() const;       // IMAP on 127.0.0.1, offering STARTTLS
  std::string imapsServer() const;      // IMAP with TLS from the start: port 993 of the address of popsServer()
  std::string smtpServer() const;       // SMTP on 127.0.0.1, offering STARTTLS, and AUTH only after it
  std::string smtpsServer() const;      // SMTP with TLS from the start: port 465 of the address of popsServer()
  std::string plainSmtpServer() const;  // SMTP that offers AUTH XOAUTH2 without any TLS

  OAuth2Client registerClient(bool confidential = false, const OAuth2ClientSettings& settings = {}) const;
  void configure(const std::string& clientId, const OAuth2ClientSettings& settings) const;
  // A token pair for the user, as if the user had signed in through the client.
  OAuth2Tokens mint(const std::string& user, const std::string& clientId, int accessLifetimeSeconds = 3600) const;
  // Each returns how many tokens it changed. An empty user means all users of the client. Revoking refresh
  // tokens leaves the access tokens they gave active until they expire, as at the big providers.
  int expireAccessTokens(const std::string& clientId, const std::string& user = {}) const;
  int revokeAccessToken(const std::string& accessToken) const;
  int revokeRefreshToken(const std::string& refreshToken) const;
  int revokeRefreshTokens(const std::string& clientId, const std::string& user = {}) const;
  // The next `times` answers of "/token" or "/device" to the client are this status and body.
  void injectFault(const std::string& clientId, const std::string& endpoint, int status, const std::string& body,
                   int times = 1) const;
  OAuth2Counters counters(const std::string& clientId) const;
  // The client's tokens, codes, counters and faults go; its settings return to the defaults.
  void reset(const std::string& clientId) const;

  // What the mail server learns of a token: the user it names while active, none otherwise.
  std::optional<std::string> introspect(const std::string& accessToken) const;
  // The user's answer on the device verification page; false when the page refuses the code.
  bool answerDeviceCode(const std::string& userCode, bool approve, const std::string& user = "alice") const;

  // Plain requests to the server, for tests of what a client sends and gets.
  HttpAnswer get(const std::string& pathAndQuery) const;
  HttpAnswer postForm(const std::string& path, const FormFields& fields, const std::string& basicAuth = {}) const;

 private:
  std::string adminPost(const std::string& route, const std::string& json) const;
  int revoke(const std::string& json) const;

  std::string url_, introspectionCredentials_, tlsHost_, plainHost_;
  int popPort_ = 0, plainPopPort_ = 0, smtpPort_ = 0, plainSmtpPort_ = 0, imapPort_ = 0;
  OAuth2Client publicClient_, confidentialClient_;
};

// Form encoding of the fields (application/x-www-form-urlencoded).
std::string formEncoded(const FormFields& fields);
// The value of a string member of a JSON object text; empty when it is missing.
std::string jsonMember(const std::string& json, const std::string& name);

// Base of the tests that need the authorization server: a MailRigTest (a fresh mailbox `user`) that also has a
// client of its own on the server (`client`, public), which it resets after the test.
class OAuth2RigTest : public MailRigTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  const OAuth2Rig& oauth2() const { return *oauth2_; }

  OAuth2Client client;

 private:
  std::optional<OAuth2Rig> oauth2_;
};

}  // namespace grelvane::testing
