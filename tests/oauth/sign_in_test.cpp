/*
 * Checks the string work behind a browser sign-in, from the PKCE challenge and random tokens to
 * the finished authorization address, against known results and patterns, with no server involved.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "oauth/sign_in.h"

namespace grelvane {
namespace {

TEST(SignIn, PkceChallengeIsTheBase64UrlSha256OfTheVerifier) {
  // The example pair of the PKCE standard.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // These bytes split into the 6-bit values 62, 63, 60 and 1, so both characters in which the URL
  // alphabet differs from plain base64 turn up.
  EXPECT_EQ(base64UrlNoPadding(std::string("\xfb\xff\x01", 3)), "-_8B");
  // Two bytes would normally end in one "=", which must be left off.
  EXPECT_EQ(base64UrlNoPadding("ab"), "YWI");
}

TEST(SignIn, RandomTokensAreLongUrlSafeAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = randomUrlToken();
    // 43 characters are what 32 bytes take in base64 without padding.
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << token;
    EXPECT_TRUE(seen.insert(token).second) << token;
  }
}

TEST(SignIn, AuthorizationAddressCarriesEveryParameterEncoded) {
  struct Case {
    const char* authorizeUrl;
    const char* start;  // what the address begins with, up to the first parameter of ours
  } cases[] = {
      {"https://id.example/authorize", "https://id.example/authorize?response_type=code&"},
      // A provider's own query stays; ours follow it.
      {"https://id.example/auth?access_type=offline&prompt=consent",
       "https://id.example/auth?access_type=offline&prompt=consent&response_type=code&"},
  };
  for (const Case& c : cases) {
    const std::string address = authorizationAddress(
        {c.authorizeUrl, "app id/1", oauth2RedirectUri(7005), "mail offline_access", "st&te=x", "challenge"});
    // A blank must become %20 rather than "+", and the "&" and "=" inside the state must not split
    // it into further parameters.
    EXPECT_EQ(address, std::string(c.start) +
                           "client_id=app%20id%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A7005%2Foauth2%2Fcallback"
                           "&scope=mail%20offline_access&state=st%26te%3Dx&code_challenge=challenge"
                           "&code_challenge_method=S256");
  }
}

}  // namespace
}  // namespace grelvane
