/*
 * Checks how settings become OAuth2 endpoints and which addresses may be used at all.
 * oauth2EndpointAllowed judges a single URL and returns it in normalized form, or nothing.
 * oauth2EndpointsFor picks the endpoint set for the provider named in the settings and gives
 * nothing if that set can't be used. oauth2Configured answers a separate question, whether a
 * provider was chosen, and stays true when its endpoints are unusable. No network is needed.
 */
#include "oauth/oauth2_provider.h"

#include <gtest/gtest.h>

namespace grelvane {
namespace {

TEST(OAuth2Endpoint, OnlyHttpsOrPlainHttpToThisMachineMayCarryASecret) {
  // The refused hosts include near misses: 127.0.0.1.id.example and localhost.id.example merely
  // begin like this machine, so comparing prefixes would let them through. User information before
  // the host, an empty host and a missing scheme are refused as well.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://id.example/token", true},
      {"HTTPS://id.example/token", true},
      {"http://127.0.0.1:8080/token", true},
      {"http://127.45.0.9/token", true},
      {"http://[::1]:9000/token", true},
      {"http://LocalHost:9000/token", true},
      {"http://id.example/token", false},
      {"http://127.0.0.1.id.example/token", false},
      {"http://localhost.id.example/token", false},
      {"http://10.0.0.1/token", false},
      {"http://user@127.0.0.1/token", false},
      {"ftp://127.0.0.1/token", false},
      {"https:///token", false},
      {"id.example/token", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth2EndpointAllowed(c.url).has_value(), c.allowed) << c.url;
  // The result has its scheme in lower case, so callers should go on with the returned URL and not
  // with their input.
  EXPECT_EQ(oauth2EndpointAllowed("HTTP://127.0.0.1:8080/token"), "http://127.0.0.1:8080/token");
}

Settings withProvider(const char* provider) {
  Settings s;
  s.OAUTH2_PROVIDER = provider;
  return s;
}

TEST(OAuth2Provider, TheBigProvidersAskForPopSmtpAndARefreshToken) {
  const auto microsoft = oauth2EndpointsFor(withProvider("microsoft"));
  // ASSERT, because the optional is dereferenced from here on.
  ASSERT_TRUE(microsoft);
  for (const char* scope : {"POP.AccessAsUser.All", "SMTP.Send", "offline_access"})
    EXPECT_NE(microsoft->scope.find(scope), std::string::npos) << scope;
  EXPECT_FALSE(microsoft->deviceUrl.empty());

  const auto google = oauth2EndpointsFor(withProvider("google"));
  ASSERT_TRUE(google);
  EXPECT_EQ(google->scope, "https://mail.google.com/");
  // Google issues a refresh token on account of this query parameter, not of a scope, so it has to
  // be part of the authorize URL.
  EXPECT_NE(google->authorizeUrl.find("access_type=offline"), std::string::npos);

  // The built-in addresses have to pass the same check as those a user types in.
  for (const auto& endpoints : {*microsoft, *google}) {
    EXPECT_TRUE(oauth2EndpointAllowed(endpoints.authorizeUrl));
    EXPECT_TRUE(oauth2EndpointAllowed(endpoints.tokenUrl));
  }
}

// Usable means a token endpoint plus at least one way to sign in, by browser or by device, with
// every address given being allowed. A single bad one rejects the whole set, even if the others
// would do.
TEST(OAuth2Provider, CustomEndpointsComeFromTheSettingsAndMustBeUsable) {
  struct Case {
    const char* token;
    const char* authorize;
    const char* device;
    bool usable;
    const char* what;
  };
  const Case cases[] = {
      {"https://id.test/token", "https://id.test/authorize", "", true, "sign-in in the browser only"},
      {" http://127.0.0.1:4000/token ", "", "http://127.0.0.1:4000/device", true, "device sign-in only"},
      {"", "https://id.test/authorize", "https://id.test/device", false, "no token endpoint"},
      {"https://id.test/token", "", "", false, "no way to sign in"},
      {"http://id.test/token", "https://id.test/authorize", "", false, "plain http to another host"},
      {"https://id.test/token", "https://id.test/authorize", "http://id.test/device", false, "one bad endpoint"},
  };
  for (const Case& c : cases) {
    Settings s = withProvider("custom");
    s.OAUTH2_TOKEN_URL = c.token;
    s.OAUTH2_AUTHORIZE_URL = c.authorize;
    s.OAUTH2_DEVICE_URL = c.device;
    s.OAUTH2_SCOPE = "mail offline";
    const auto endpoints = oauth2EndpointsFor(s);
    EXPECT_EQ(endpoints.has_value(), c.usable) << c.what;
    if (endpoints) {
      EXPECT_EQ(endpoints->scope, "mail offline") << c.what;
    }
    // This holds for the unusable rows too: a mistyped endpoint must not quietly turn the log-on
    // back to passwords.
    EXPECT_TRUE(oauth2Configured(s)) << c.what << ": chosen, so no password is used";
  }
  Settings custom = withProvider("custom");
  custom.OAUTH2_TOKEN_URL = " http://127.0.0.1:4000/token ";
  custom.OAUTH2_DEVICE_URL = "http://127.0.0.1:4000/device";
  // The blanks around the setting are gone from the result, so a pasted address works.
  EXPECT_EQ(oauth2EndpointsFor(custom)->tokenUrl, "http://127.0.0.1:4000/token");
}

// An unknown name counts as no provider. That differs from "custom" with bad endpoints, which is
// still configured.
TEST(OAuth2Provider, NoProviderMeansPasswords) {
  for (const char* provider : {"", "yahoo"}) {
    EXPECT_FALSE(oauth2EndpointsFor(withProvider(provider))) << provider;
    EXPECT_FALSE(oauth2Configured(withProvider(provider))) << provider;
  }
}

}  // namespace
}  // namespace grelvane
