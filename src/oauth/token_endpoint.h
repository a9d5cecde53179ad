#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/settings.h"

namespace grelvane {

// The client as the provider registered it, and where its token requests go.
struct TokenClient {
  std::string tokenUrl, deviceUrl, scope;
  std::string clientId;
  std::string clientSecret;  // empty for a public client: then none is sent
  bool operator==(const TokenClient&) const = default;
};

// The client of the settings: the endpoints of their provider, their client id and secret. None while no usable
// provider is set up (see oauth2EndpointsFor) or the client id is empty.
std::optional<TokenClient> tokenClientFor(const Settings& settings);

// What a token endpoint granted.
struct TokenGrant {
  std::string accessToken;
  int64_t expiresInSeconds = 0;  // 0 when the answer named no lifetime
  std::string refreshToken;      // empty when the answer gave none (the one in use stays valid)
};

enum class TokenOutcome {
  granted,
  refused,    // for good: the grant or the client is not accepted (invalid_grant, ...); sign in again
  pending,    // device sign-in: the user has not answered yet
  slowDown,   // device sign-in: poll less often
  failed,     // unreachable, timed out, or an answer that is not understood; worth another try later
};

struct TokenAnswer {
  TokenOutcome outcome = TokenOutcome::failed;
  TokenGrant grant;    // when granted
  std::string reason;  // when refused or failed: why, for a log line (never holds a token)
};

// Every request below blocks on the network (libcurl): call them only from a job on the HTTP worker, never on the
// event-loop thread. Each request waits this long at most.
constexpr int kTokenEndpointTimeoutMs = 10000;

// The authorization-code grant with the PKCE verifier; `redirectUri` exactly as the authorization request sent it.
TokenAnswer exchangeAuthorizationCode(const TokenClient& client, const std::string& code,
                                      const std::string& codeVerifier, const std::string& redirectUri,
                                      int timeoutMs = kTokenEndpointTimeoutMs);
TokenAnswer refreshAccessToken(const TokenClient& client, const std::string& refreshToken,
                               int timeoutMs = kTokenEndpointTimeoutMs);

// The start of a device sign-in: the code the user types at the address shown, and how to poll for the result.
struct DeviceAuthorization {
  std::string deviceCode, userCode, verificationUri;
  std::string verificationUriComplete;  // with the user code in it; empty when the provider gave none
  int64_t expiresInSeconds = 0;
  int64_t intervalSeconds = 5;
};

struct DeviceAnswer {
  TokenOutcome outcome = TokenOutcome::failed;  // granted, refused or failed
  DeviceAuthorization authorization;            // when granted
  std::string reason;
};

DeviceAnswer requestDeviceAuthorization(const TokenClient& client, int timeoutMs = kTokenEndpointTimeoutMs);
TokenAnswer pollDeviceToken(const TokenClient& client, const std::string& deviceCode,
                            int timeoutMs = kTokenEndpointTimeoutMs);

}  // namespace grelvane
