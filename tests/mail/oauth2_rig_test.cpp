/*
 * Drives the rig's authorization server through the flows of a client: refresh tokens, the
 * authorization code with PKCE, and device codes. The fixture's helpers build the requests, and
 * the tests read the status, JSON members and redirect parameters of the answers. Calls such as
 * mint(), configure() and answerDeviceCode() bring about directly what a flow would otherwise need
 * first. The order of calls within a test matters, as tokens and codes are used up or revoked on
 * the way and the counters add up the requests made before.
 */
#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include "support/oauth2_rig.h"

// The rig's authorization server, which the OAuth2 tests of the client rely on: a fault here would show up as a
// fault of the client.
namespace grelvane::testing {
namespace {

// Nothing has to listen here: the tests read the code or the error from the Location of the
// redirect and don't follow it.
constexpr const char* kRedirect = "http://127.0.0.1:9/oauth2/callback";
// PKCE asks for 43 to 128 characters; this has 51.
constexpr const char* kVerifier = "a-verifier-of-the-test-with-more-than-43-characters";

// The S256 challenge: the 32 bytes of the hash in URL-safe base64, which is 43 characters once the
// padding is dropped.
std::string challengeOf(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

// Gives an empty string when the parameter is missing or the URL is empty, so a missing redirect
// can be compared like a value.
std::string queryValue(const std::string& url, const char* name) {
  return QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue(name).toStdString();
}

class OAuth2RigSelfTest : public OAuth2RigTest {
 protected:
  HttpAnswer refresh(const std::string& refreshToken, const OAuth2Client& by) const {
    return oauth2().postForm("/token", {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken},
                                        {"client_id", by.id}, {"client_secret", by.secret}});
  }
  HttpAnswer refresh(const std::string& refreshToken) const { return refresh(refreshToken, client); }

  // The consent page for the request, answered by the user with approve or deny.
  HttpAnswer authorize(const std::string& query, bool approve) const {
    const HttpAnswer page = oauth2().get("/authorize?" + query);
    // The form on the page carries a consent value that has to be posted back with the decision,
    // so it is cut out of the HTML, from the end of the marker to the next quote.
    const std::string marker = "name=\"consent\" value=\"";
    const auto at = page.body.find(marker);
    // A refused request has no consent form; its answer goes back unchanged, so the caller's check
    // of the status shows it.
    if (page.status != 200 || at == std::string::npos) return page;
    const std::string consent = page.body.substr(at + marker.size(), page.body.find('"', at + marker.size()) -
                                                                         at - marker.size());
    return oauth2().postForm("/authorize", {{"consent", consent}, {"user", user.name},
                                            {"decision", approve ? "approve" : "deny"}});
  }
  std::string codeQuery(const std::string& challenge, const std::string& method = "S256") const {
    return formEncoded({{"response_type", "code"}, {"client_id", client.id}, {"redirect_uri", kRedirect},
                        {"code_challenge", challenge}, {"code_challenge_method", method}, {"state", "st-1"}});
  }
  // The redirect URI repeats the one in codeQuery(). No secret is sent; the verifier proves that
  // the caller began the request.
  HttpAnswer exchange(const std::string& code, const std::string& verifier) const {
    return oauth2().postForm("/token", {{"grant_type", "authorization_code"}, {"code", code},
                                        {"redirect_uri", kRedirect}, {"client_id", client.id},
                                        {"code_verifier", verifier}});
  }
};

TEST_F(OAuth2RigSelfTest, MintedTokenIsActiveForItsUserUntilExpired) {
  const OAuth2Tokens tokens = oauth2().mint(user.name, client.id, 600);
  EXPECT_EQ(tokens.expiresIn, 600);
  EXPECT_EQ(oauth2().introspect(tokens.accessToken), user.name);
  EXPECT_EQ(oauth2().introspect("not-a-token"), std::nullopt);

  EXPECT_EQ(oauth2().expireAccessTokens(client.id), 1);
  EXPECT_EQ(oauth2().introspect(tokens.accessToken), std::nullopt);
  // Three introspections were made, but not-a-token belongs to no client, so two count for this
  // one.
  EXPECT_EQ(oauth2().counters(client.id).endpoint("/introspect"), 2);
}

TEST_F(OAuth2RigSelfTest, RefreshRotatesUnlessTurnedOffAndRevokedTokensAreRefused) {
  const OAuth2Tokens first = oauth2().mint(user.name, client.id);
  const HttpAnswer rotated = refresh(first.refreshToken);
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  const std::string second = jsonMember(rotated.body, "refresh_token");
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(oauth2().introspect(jsonMember(rotated.body, "access_token")), user.name);
  // The rotation ended the old token. Using it again doesn't end its successor: second still works
  // below.
  EXPECT_EQ(jsonMember(refresh(first.refreshToken).body, "error"), "invalid_grant");

  oauth2().configure(client.id, {.rotation = false});
  const HttpAnswer kept = refresh(second);
  ASSERT_EQ(kept.status, 200) << kept.body;
  // An answer without a refresh token means that the old one stays good, which the next line
  // checks by using it again.
  EXPECT_EQ(jsonMember(kept.body, "refresh_token"), "");
  EXPECT_EQ(refresh(second).status, 200);

  const FormFields twice = {{"grant_type", "refresh_token"}, {"refresh_token", second},
                            {"refresh_token", first.refreshToken}, {"client_id", client.id}};
  // The repetition itself is the error, so the answer is invalid_request, although
  // first.refreshToken alone would give invalid_grant.
  EXPECT_EQ(jsonMember(oauth2().postForm("/token", twice).body, "error"), "invalid_request");

  EXPECT_EQ(oauth2().revokeRefreshToken(second), 1);
  const HttpAnswer refused = refresh(second);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(jsonMember(refused.body, "error"), "invalid_grant");
  const OAuth2Counters counters = oauth2().counters(client.id);
  // Six refresh requests were sent, and the one with the repeated parameter isn't counted. The two
  // invalid_grant errors are the reuse of first and the use of second after its revocation.
  EXPECT_EQ(counters.grant("refresh_token"), 5);
  EXPECT_EQ(counters.error("invalid_grant"), 2);
}

TEST_F(OAuth2RigSelfTest, ClientsAuthenticateAsRegistered) {
  const OAuth2Client confidential = oauth2().registerClient(true);
  ASSERT_FALSE(confidential.secret.empty());
  struct Case {
    const char* what;
    OAuth2Client by;
    long status;
  } cases[] = {
      {"confidential client with its secret", confidential, 200},
      {"confidential client without a secret", {confidential.id, ""}, 401},
      {"confidential client with a wrong secret", {confidential.id, confidential.secret + "x"}, 401},
      {"public client with a secret", {client.id, "guess"}, 401},
      {"unknown client", {"nobody", ""}, 401},
  };
  for (const Case& c : cases) {
    // A new token for each row, as a successful refresh replaces it. It belongs to the
    // confidential client in the other clients' rows too, where invalid_client shows that the
    // client is checked before the token.
    const OAuth2Tokens tokens = oauth2().mint(user.name, confidential.id);
    const HttpAnswer answer = refresh(tokens.refreshToken, c.by);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    if (c.status == 401) {
      EXPECT_EQ(jsonMember(answer.body, "error"), "invalid_client") << c.what;
    }
  }
  oauth2().reset(confidential.id);
}

TEST_F(OAuth2RigSelfTest, AuthorizationCodeNeedsTheVerifierOfItsChallengeAndWorksOnce) {
  const HttpAnswer approved = authorize(codeQuery(challengeOf(kVerifier)), true);
  ASSERT_EQ(approved.status, 302) << approved.body;
  EXPECT_EQ(queryValue(approved.location, "state"), "st-1");
  const std::string code = queryValue(approved.location, "code");
  ASSERT_FALSE(code.empty()) << approved.location;
  const HttpAnswer tokens = exchange(code, kVerifier);
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  EXPECT_EQ(oauth2().introspect(jsonMember(tokens.body, "access_token")), user.name);
  // A second exchange is refused, and what the first one gave dies with it.
  EXPECT_EQ(jsonMember(exchange(code, kVerifier).body, "error"), "invalid_grant");
  EXPECT_EQ(oauth2().introspect(jsonMember(tokens.body, "access_token")), std::nullopt);

  // A new code is needed, since the first is used up and would be refused with the right verifier
  // as well.
  const std::string other = queryValue(authorize(codeQuery(challengeOf(kVerifier)), true).location, "code");
  EXPECT_EQ(jsonMember(exchange(other, std::string(kVerifier) + "x").body, "error"), "invalid_grant");

  const HttpAnswer denied = authorize(codeQuery(challengeOf(kVerifier)), false);
  EXPECT_EQ(queryValue(denied.location, "error"), "access_denied");
  EXPECT_EQ(queryValue(denied.location, "state"), "st-1");
}

// Errors go back by redirect only when the client and its redirect URI are accepted; otherwise the
// server would send the browser to an address that isn't registered. Those rows expect a 400
// without a Location, for which queryValue() gives the empty string.
TEST_F(OAuth2RigSelfTest, AuthorizationRequestsThatAreRefused) {
  struct Case {
    const char* what;
    std::string query;
    long status;
    const char* error;  // of the redirect back; none when the server may not redirect
  } cases[] = {
      {"no PKCE challenge", codeQuery(""), 302, "invalid_request"},
      {"plain PKCE", codeQuery(kVerifier, "plain"), 302, "invalid_request"},
      {"unknown client", formEncoded({{"response_type", "code"}, {"client_id", "nobody"}, {"redirect_uri", kRedirect}}),
       400, ""},
      {"redirect to another host",
       formEncoded({{"response_type", "code"}, {"client_id", client.id},
                    {"redirect_uri", "http://192.0.2.1:9/oauth2/callback"}}),
       400, ""},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = oauth2().get("/authorize?" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(queryValue(answer.location, "error"), c.error) << c.what;
  }
}

TEST_F(OAuth2RigSelfTest, DeviceCodeIsPendingThenSlowedThenGranted) {
  // One second between polls, so the second poll below, sent right after the first, comes too
  // early.
  oauth2().configure(client.id, {.deviceInterval = 1});
  const HttpAnswer start = oauth2().postForm("/device", {{"client_id", client.id}, {"scope", "pop"}});
  ASSERT_EQ(start.status, 200) << start.body;
  const std::string deviceCode = jsonMember(start.body, "device_code");
  const std::string userCode = jsonMember(start.body, "user_code");
  EXPECT_EQ(jsonMember(start.body, "verification_uri"), oauth2().url() + "/device/verify");
  // Empty when the answer has no error member, which means that the poll was granted.
  const auto poll = [&] {
    return jsonMember(oauth2()
                          .postForm("/token", {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                               {"device_code", deviceCode}, {"client_id", client.id}})
                          .body,
                      "error");
  };
  EXPECT_EQ(poll(), "authorization_pending");
  EXPECT_EQ(poll(), "slow_down");
  // A wrong user code is reported and must leave the real one open for the approval on the next
  // line.
  EXPECT_FALSE(oauth2().answerDeviceCode("WRONG-CODE", true, user.name));
  ASSERT_TRUE(oauth2().answerDeviceCode(userCode, true, user.name));
  // The test doesn't pause after slow_down, so the approval is expected to show at once. The grant
  // uses the device code up, and the poll after it is refused.
  EXPECT_EQ(poll(), "");
  EXPECT_EQ(poll(), "invalid_grant");
  // The refused polls count too, under a short name and not under the URN sent as grant_type.
  EXPECT_EQ(oauth2().counters(client.id).grant("device_code"), 4);
}

TEST_F(OAuth2RigSelfTest, DeviceCodeEndsWhenDeniedOrExpired) {
  struct Case {
    const char* what;
    int lifetime;
    bool deny;
    const char* error;
  } cases[] = {{"denied", 900, true, "access_denied"}, {"expired", 0, false, "expired_token"}};
  for (const Case& c : cases) {
    // Set before the device code is requested. A lifetime of 0 lets the code expire without a wait
    // in the test, while the denied row keeps 900 seconds so that the poll meets the denial and
    // not the expiry.
    oauth2().configure(client.id, {.deviceLifetime = c.lifetime});
    const HttpAnswer start = oauth2().postForm("/device", {{"client_id", client.id}});
    if (c.deny) {
      ASSERT_TRUE(oauth2().answerDeviceCode(jsonMember(start.body, "user_code"), false)) << c.what;
    }
    const HttpAnswer poll = oauth2().postForm("/token", {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                         {"device_code", jsonMember(start.body, "device_code")},
                                                         {"client_id", client.id}});
    EXPECT_EQ(jsonMember(poll.body, "error"), c.error) << c.what;
  }
}

}  // namespace
}  // namespace grelvane::testing
