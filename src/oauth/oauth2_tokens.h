#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/settings.h"
#include "oauth/token_endpoint.h"

namespace grelvane {

struct OAuth2TokenState;

// Which log-on of the settings an access token is for: the POP3 one, or the SMTP one (only with an SMTP user).
enum class TokenUse { pop3, smtp };

// The log-ons of the settings whose server a change of settings moved away from the one the stored sign-in is
// bound to.
struct SignInServerMoves {
  bool pop3 = false, smtp = false;
};

// The OAuth2 token cache of one program folder: the access token held, a rotated refresh token not yet saved, the
// refusal seen. The program's state owns the one instance. Mail log-ons use it on the mail worker, the sign-in
// routes and the settings dialog on the event-loop thread, so any thread may call it: one mutex guards its state,
// "**" lines go to the sink once it is let go, and none is held across a call to the token endpoint, so a caller on
// the event-loop thread never waits on the network behind a log-on. Its calls are const for that reason: what they
// change is the cache's own, behind its lock.
class OAuth2TokenCache {
 public:
  // `logSink` takes the "**" lines; it may be called on any thread (the event log queues them to its own).
  OAuth2TokenCache(std::string programFolder, std::function<void(const std::string& line)> logSink);
  ~OAuth2TokenCache();
  OAuth2TokenCache(const OAuth2TokenCache&) = delete;
  OAuth2TokenCache& operator=(const OAuth2TokenCache&) = delete;

  // The sign-in's refresh token stored for the settings' binding (provider and its token endpoint, client id, POP3
  // account), replacing any stored before, and bound to the settings' POP3 and SMTP servers: its access tokens go
  // to no other. The access token of the grant is held for the log-ons that follow. False when it could not be
  // stored (a "**" line says why when the protection key is the cause); the old stored token then stays.
  bool storeSignIn(const Settings& settings, const TokenGrant& grant) const;

  // Whether a refresh token is stored for the settings' binding, the provider has not refused it in this run, and
  // the servers the settings' log-ons send tokens to are those it is bound to.
  bool signedIn(const Settings& settings) const;

  // An access token for the settings' POP3 or SMTP log-on, from memory while it has more than 5 minutes to live,
  // else refreshed at the token endpoint with the stored refresh token (a rotated refresh token is stored in its
  // place). None, with a "**" line, while there is no usable client or no sign-in, when the log-on's server is not
  // the one the sign-in is bound to (nor is the refresh token used then), when the provider refuses the refresh
  // (the line says to sign in again; it is not repeated until the stored sign-in changes), or when the endpoint
  // cannot be reached or gives no usable answer (the next call tries again). A sign-in stored before sign-ins were
  // bound to servers is bound to the settings' servers here, at its first use.
  std::optional<std::string> accessToken(const Settings& settings, TokenUse use) const;

  // After the settings went from `before` to `after`: the log-ons of `after` that the stored sign-in served in
  // `before` and does not serve now, their server having moved. A sign-in stored before sign-ins were bound to
  // servers is bound to those of `before` first, which it served until now.
  SignInServerMoves keepToServers(const Settings& before, const Settings& after) const;

  // Drops the access token from memory when it is the one held, after a mail server refused it before its end (its
  // issuer revoked it, say): the next accessToken call refreshes instead of offering it again.
  void forget(const std::string& accessToken) const;

 private:
  std::unique_ptr<OAuth2TokenState> state_;
};

}  // namespace grelvane
