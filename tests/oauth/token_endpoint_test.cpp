/*
 * Checks how token and device requests turn a server's answer into an outcome: granted, refused,
 * pending, slowDown or failed. Most tests talk to the rig's authorization server, where codes come
 * from its sign-in page and refresh tokens from mint, and introspect tells whom an access token
 * belongs to. Malformed answers are injected for single requests, while small scripted servers
 * stand in for one that redirects and one that stays silent. A failed outcome is worth another
 * try; a refused one is final.
 */
#include "oauth/token_endpoint.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include "support/oauth2_rig.h"
#include "support/script_server.h"

namespace grelvane {
namespace {

using testing::OAuth2Client;

// Sent both when the code is asked for and when it is exchanged, since OAuth 2.0 ties a code to
// its redirect address.
constexpr const char* kRedirect = "http://127.0.0.1:7000/oauth2/callback";
// PKCE asks for 43 to 128 characters; this verifier has 65.
constexpr const char* kVerifier = "a-verifier-of-the-sign-in-that-is-long-enough-for-pkce-0123456789";

// Works the challenge out with Qt alone, so a mistake in the program's own PKCE code cannot cancel
// itself out here.
std::string challengeOf(const std::string& verifier) {
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256);
  return hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

class TokenEndpointTest : public testing::OAuth2RigTest {
 protected:
  // Takes id and secret from the argument, not from the fixture's client, so a test can pair a
  // registered id with a secret the server does not know.
  TokenClient tokenClient(const OAuth2Client& registered) const {
    return {oauth2().tokenUrl(), oauth2().deviceUrl(), "mail", registered.id, registered.secret};
  }

  // What the test server's sign-in page gives back once "alice" approves.
  std::string approvedCode(const std::string& clientId) const {
    // Goes through the page as a browser would: fetch it with the challenge, pick the consent
    // value out of the form, and post that back with the user and the decision.
    QUrlQuery query;
    query.addQueryItem("response_type", "code");
    query.addQueryItem("client_id", QString::fromStdString(clientId));
    query.addQueryItem("redirect_uri", kRedirect);
    query.addQueryItem("code_challenge", QString::fromStdString(challengeOf(kVerifier)));
    query.addQueryItem("code_challenge_method", "S256");
    query.addQueryItem("scope", "mail");
    const std::string page = oauth2().get("/authorize?" + query.toString(QUrl::FullyEncoded).toStdString()).body;
    const std::string marker = "name=\"consent\" value=\"";
    const std::size_t start = page.find(marker) + marker.size();
    const std::string consent = page.substr(start, page.find('"', start) - start);
    const auto answer = oauth2().postForm("/authorize", {{"consent", consent}, {"user", "alice"},
                                                         {"decision", "approve"}});
    // The code is read from the query of the redirect's address. The redirect itself is not
    // followed, so nothing has to listen on kRedirect.
    return QUrlQuery(QUrl(QString::fromStdString(answer.location))).queryItemValue("code").toStdString();
  }
};

TEST_F(TokenEndpointTest, AnApprovedCodeWithItsVerifierIsGrantedOnceAndNeverWithAnotherVerifier) {
  const TokenClient me = tokenClient(client);
  const std::string code = approvedCode(client.id);
  // At 60 characters this verifier is long enough for PKCE, so the refusal is about the mismatch
  // and not the length.
  EXPECT_EQ(exchangeAuthorizationCode(me, code, "another-verifier-that-is-long-enough-to-be-taken-for-one-000",
                                      kRedirect).outcome,
            TokenOutcome::refused);

  // A new code keeps the grant below independent of whether the refused attempt used up the first
  // one.
  const std::string fresh = approvedCode(client.id);
  const TokenAnswer granted = exchangeAuthorizationCode(me, fresh, kVerifier, kRedirect);
  ASSERT_EQ(granted.outcome, TokenOutcome::granted) << granted.reason;
  EXPECT_EQ(oauth2().introspect(granted.grant.accessToken), "alice");
  EXPECT_FALSE(granted.grant.refreshToken.empty());
  EXPECT_EQ(granted.grant.expiresInSeconds, 3600);

  // The verifier and redirect are right this time too; only the second use of the code is left as
  // a reason to refuse.
  const TokenAnswer again = exchangeAuthorizationCode(me, fresh, kVerifier, kRedirect);
  EXPECT_EQ(again.outcome, TokenOutcome::refused);
  EXPECT_NE(again.reason.find("invalid_grant"), std::string::npos) << again.reason;
}

TEST_F(TokenEndpointTest, ARefreshRotatesTheTokenAndTheOldOneIsRefusedForGood) {
  const testing::OAuth2Tokens minted = oauth2().mint("alice", client.id, 60);
  const TokenAnswer refreshed = refreshAccessToken(tokenClient(client), minted.refreshToken);
  ASSERT_EQ(refreshed.outcome, TokenOutcome::granted) << refreshed.reason;
  EXPECT_NE(refreshed.grant.refreshToken, minted.refreshToken);
  EXPECT_EQ(oauth2().introspect(refreshed.grant.accessToken), "alice");
  EXPECT_EQ(refreshAccessToken(tokenClient(client), minted.refreshToken).outcome, TokenOutcome::refused);

  oauth2().revokeRefreshToken(refreshed.grant.refreshToken);
  EXPECT_EQ(refreshAccessToken(tokenClient(client), refreshed.grant.refreshToken).outcome, TokenOutcome::refused);
  // One granted and two refused requests: the counter takes in refusals as well.
  EXPECT_EQ(oauth2().counters(client.id).grant("refresh_token"), 3);
}

TEST_F(TokenEndpointTest, TheClientSecretGoesOnlyWhenThereIsOne) {
  const OAuth2Client confidential = oauth2().registerClient(true);
  struct Case {
    std::string id, secret;
    TokenOutcome outcome;
    const char* what;
  } cases[] = {
      {confidential.id, confidential.secret, TokenOutcome::granted, "confidential client with its secret"},
      {confidential.id, "", TokenOutcome::refused, "confidential client without"},
      {confidential.id, "wrong", TokenOutcome::refused, "a wrong secret"},
      {client.id, "", TokenOutcome::granted, "public client: no secret goes"},
      {client.id, "a secret", TokenOutcome::refused, "public client given one"},
  };
  for (const Case& c : cases) {
    // Each case needs its own token, because a granted refresh replaces the one it used.
    const testing::OAuth2Tokens minted = oauth2().mint("alice", c.id);
    const TokenAnswer answer = refreshAccessToken(tokenClient({c.id, c.secret}), minted.refreshToken);
    EXPECT_EQ(answer.outcome, c.outcome) << c.what << ": " << answer.reason;
  }
  // This client was registered by the test itself, so the test also clears it.
  oauth2().reset(confidential.id);
}

TEST_F(TokenEndpointTest, ADeviceSignInIsPendingThenSlowedThenGranted) {
  const TokenClient me = tokenClient(client);
  const DeviceAnswer started = requestDeviceAuthorization(me);
  ASSERT_EQ(started.outcome, TokenOutcome::granted) << started.reason;
  const DeviceAuthorization& device = started.authorization;
  EXPECT_EQ(device.verificationUri, oauth2().url() + "/device/verify");
  EXPECT_NE(device.verificationUriComplete.find(device.userCode), std::string::npos);
  EXPECT_EQ(device.intervalSeconds, 5);

  // Two polls in a row, far closer together than the 5 s interval: the first only finds the user
  // undecided, the second is also too early.
  EXPECT_EQ(pollDeviceToken(me, device.deviceCode).outcome, TokenOutcome::pending);
  EXPECT_EQ(pollDeviceToken(me, device.deviceCode).outcome, TokenOutcome::slowDown);
  ASSERT_TRUE(oauth2().answerDeviceCode(device.userCode, true));
  // Once the user has approved, the poll is granted although the interval has still not passed.
  const TokenAnswer granted = pollDeviceToken(me, device.deviceCode);
  ASSERT_EQ(granted.outcome, TokenOutcome::granted) << granted.reason;
  EXPECT_EQ(oauth2().introspect(granted.grant.accessToken), "alice");

  // The first device code has been turned into a token, so declining needs a second authorization.
  const DeviceAnswer declined = requestDeviceAuthorization(me);
  ASSERT_TRUE(oauth2().answerDeviceCode(declined.authorization.userCode, false));
  EXPECT_EQ(pollDeviceToken(me, declined.authorization.deviceCode).outcome, TokenOutcome::refused);
}

// Answers no real server gives, put in the server's mouth.
TEST_F(TokenEndpointTest, AnAnswerThatIsNotAGrantOrAnErrorCodeIsAFailureWorthRetrying) {
  // The error code decides between refused and failed, not the status alone: 400 with
  // invalid_grant is refused, while 400 with temporarily_unavailable or with no code at all is
  // failed. A lifetime may come as a string, so "120" gives 120, and one that is no number gives 0
  // without spoiling the grant.
  struct Case {
    int status;
    const char* body;
    TokenOutcome outcome;
    const char* what;
    int64_t lifetime = 0;  // when granted
  } cases[] = {
      {200, "not json", TokenOutcome::failed, "not JSON"},
      {200, "[\"access_token\"]", TokenOutcome::failed, "not an object"},
      {200, R"({"token_type":"Bearer","expires_in":60})", TokenOutcome::failed, "no access token"},
      {200, R"({"access_token":"two words","token_type":"Bearer"})", TokenOutcome::failed, "a blank in the token"},
      {200, R"({"access_token":"abc","refresh_token":"x\u0001y"})", TokenOutcome::failed, "control in refresh"},
      {200, R"({"access_token":"abc","token_type":"mac"})", TokenOutcome::failed, "not a bearer token"},
      {503, R"({"error":"temporarily_unavailable"})", TokenOutcome::failed, "server busy"},
      {400, R"({"error":"temporarily_unavailable"})", TokenOutcome::failed, "a passing error code"},
      {400, "<html>bad request</html>", TokenOutcome::failed, "no error code"},
      {400, R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})", TokenOutcome::refused,
       "refused for good"},
      {200, R"({"access_token":"abc","token_type":"bearer","expires_in":"120"})", TokenOutcome::granted,
       "lifetime as a string", 120},
      {200, R"({"access_token":"abc","expires_in":"NaN"})", TokenOutcome::granted, "lifetime not a number", 0},
  };
  // One refresh token does for all cases: the injected answer takes the place of the server's own,
  // so the token is never used up.
  const testing::OAuth2Tokens minted = oauth2().mint("alice", client.id);
  for (const Case& c : cases) {
    oauth2().injectFault(client.id, "/token", c.status, c.body);
    const TokenAnswer answer = refreshAccessToken(tokenClient(client), minted.refreshToken);
    EXPECT_EQ(answer.outcome, c.outcome) << c.what << ": " << answer.reason;
    if (answer.outcome == TokenOutcome::granted) {
      EXPECT_EQ(answer.grant.expiresInSeconds, c.lifetime) << c.what;
    } else {
      EXPECT_FALSE(answer.reason.empty()) << c.what;
      // Nothing of a rejected answer may be left in the grant, even where the access token itself
      // was fine, as in the case with a control character in the refresh token.
      EXPECT_TRUE(answer.grant.accessToken.empty()) << c.what;
    }
  }
  // No fault is injected for this request, so the server answers again itself and does not know
  // the token "x".
  EXPECT_NE(refreshAccessToken(tokenClient(client), "x").reason.find("invalid_grant"), std::string::npos);

  // The answer has a device code but neither a user code nor an address, so there would be nothing
  // to show the user.
  oauth2().injectFault(client.id, "/device", 200, R"({"device_code":"d","interval":5})");
  EXPECT_EQ(requestDeviceAuthorization(tokenClient(client)).outcome, TokenOutcome::failed);
}

TEST_F(TokenEndpointTest, ARedirectIsNotFollowed) {
  testing::ScriptServer redirecting([this](testing::ScriptServer::Peer& peer) {
    // Reads the request's header up to the blank line that ends it; a closed connection gives no
    // line and ends the loop too.
    while (peer.readLine().value_or("").size() > 0) {
    }
    // A 307 asks for the same method and body again, so a client that followed it would post the
    // refresh token to the new address. That address is the real token endpoint, whose counter
    // would then show the request.
    peer.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + oauth2().tokenUrl() +
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    peer.waitForClose();
  });
  TokenClient me = tokenClient(client);
  me.tokenUrl = "http://" + redirecting.address() + "/token";
  const TokenAnswer answer = refreshAccessToken(me, oauth2().mint("alice", client.id).refreshToken);
  EXPECT_EQ(answer.outcome, TokenOutcome::failed);
  EXPECT_NE(answer.reason.find("307"), std::string::npos) << answer.reason;
  EXPECT_EQ(oauth2().counters(client.id).endpoint("/token"), 0);
}

TEST(TokenEndpoint, NoSecretGoesToAnEndpointThatIsNotAllowedOrNotThere) {
  // Accepts a connection and never writes, so only a time limit on the client's side can end that
  // case.
  testing::ScriptServer silent([](testing::ScriptServer::Peer& peer) { peer.waitForClose(); });
  // Opening a listener and closing it at once yields a port number on which nothing listens any
  // more.
  uint16_t closedPort = 0;
  ::close(testing::listenOnLoopback(closedPort));
  struct Case {
    std::string url;
    const char* reason;
  } cases[] = {
      {"http://token.example/token", "neither https:// nor on this machine"},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/token", "no answer"},
      {"http://" + silent.address() + "/token", "no answer"},
  };
  for (const Case& c : cases) {
    const TokenClient me{c.url, c.url, "", "client", "secret"};
    const TokenAnswer answer = refreshAccessToken(me, "refresh", 300);
    EXPECT_EQ(answer.outcome, TokenOutcome::failed) << c.url;
    EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << c.url << ": " << answer.reason;
  }
  // The token address is acceptable here, but the device address is empty, and that alone must
  // make the request fail.
  EXPECT_EQ(requestDeviceAuthorization({"https://id.test/token", "", "", "client", ""}).outcome,
            TokenOutcome::failed);
}

}  // namespace
}  // namespace grelvane
