#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/settings.h"
#include "oauth/oauth2_provider.h"
#include "oauth/oauth2_tokens.h"
#include "oauth/token_endpoint.h"
#include "platform/worker_thread.h"

namespace grelvane {

// Base64url without padding, as PKCE and the state value use it.
std::string base64UrlNoPadding(const std::string& bytes);
// 32 bytes from the secure random source, base64url: 43 characters.
std::string randomUrlToken();
// The S256 challenge of a PKCE verifier: base64url(SHA-256(verifier)) without padding.
std::string pkceChallenge(const std::string& verifier);

// Where the provider sends the browser back: the program's own web listener, on loopback.
std::string oauth2RedirectUri(int32_t listenPort);

// What the authorization address asks for.
struct AuthorizationRequest {
  std::string authorizeUrl;  // may carry a query of its own, which stays
  std::string clientId, redirectUri, scope, state, codeChallenge;
};
std::string authorizationAddress(const AuthorizationRequest& request);

// The provider's redirect back to the callback, as it arrived.
struct SignInCallback {
  bool fromLoopback = false;
  std::string state, code, error;
};

// How a step of a sign-in ended, in words for the user (the page and the log); never a code or a token.
struct SignInOutcome {
  bool done = false;
  std::string text;
};

// What the callback of a browser sign-in answers: how it ended, and the page the sign-in was started from once the
// callback has shown that it belongs to that sign-in (empty before).
struct CallbackOutcome {
  SignInOutcome outcome;
  std::string backAddress;
};

// A granted answer's refresh token stored for the settings (provider, client id, account), or why not.
SignInOutcome signInStored(const OAuth2TokenCache& tokens, const Settings& settings, const TokenAnswer& answer);
// Whether a sign-in started with the settings `started` still fits the settings `now`: the same token client and
// the same binding (provider, client id, POP3 account). One that does not would store a token the settings no
// longer use.
bool signInStillFits(const Settings& started, const Settings& now);
// Why a waiting sign-in that no longer fits was given up.
inline constexpr const char* kSignInSettingsChanged =
    "the OAuth2 settings or the POP3 account changed while it waited: start it again";

// Why a sign-in cannot start with the provider's endpoints and the client of the settings: neither is usable, or
// the endpoint the flow needs (`needed`) is missing, which `whenMissing` explains; empty when it can start.
std::string signInRefusal(const std::optional<OAuth2Endpoints>& endpoints, const std::optional<TokenClient>& client,
                          std::string OAuth2Endpoints::*needed, const char* whenMissing);

// "OAuth2 <flow> done: ..." or "**OAuth2 <flow> failed: ...".
void signInLogged(EventLog& log, const std::string& flow, const SignInOutcome& outcome);

// The browser sign-in: the authorization code with PKCE, brought back to the loopback callback. At most one is
// pending, for 10 minutes; a new one replaces it. The callback is taken only from loopback, only while one is
// pending, only with its state (compared in constant time), and only once.
class BrowserSignIn {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kPendingLimit{10};

  BrowserSignIn(const OAuth2TokenCache& tokens, EventLog& log);

  // Starts a sign-in with the settings as they are now, to come back to the web listener on `listeningPort`;
  // gives the address to send the browser to, or none with the reason logged and in `refusal`. `backAddress`, the
  // page it was started from, is offered to the browser that comes back with the sign-in's state.
  std::optional<std::string> begin(const Settings& settings, int32_t listeningPort, std::string* refusal = nullptr,
                                   const std::string& backAddress = "");
  // The callback: checks it and ends the pending sign-in, exchanges the code on the HTTP worker `http`, then stores
  // the refresh token. `ended` gets the outcome, logged, on the thread of `context`: at once when the callback is
  // refused, else after the exchange.
  void complete(const SignInCallback& callback, platform::WorkerThread& http, QObject* context,
                std::function<void(CallbackOutcome)> ended);
  // Gives up the waiting sign-in (and logs so) when the settings saved no longer fit it.
  void settingsSaved(const Settings& now);

  // A sign-in waits for its callback, and has not waited 10 minutes yet.
  bool pending() const { return pending_ && clock() - pending_->started <= kPendingLimit; }
  Clock clock = [] { return std::chrono::steady_clock::now(); };

 private:
  struct Pending {
    Settings settings;  // as they were at the start: the token is bound with these
    TokenClient client;
    std::string state, verifier, redirectUri;
    std::chrono::steady_clock::time_point started;
    std::string backAddress;
  };
  std::optional<std::string> refusalBeforeExchange(const SignInCallback& callback);
  SignInOutcome logged(SignInOutcome outcome);

  const OAuth2TokenCache& tokens_;
  EventLog& log_;
  std::optional<Pending> pending_;
};

}  // namespace grelvane
