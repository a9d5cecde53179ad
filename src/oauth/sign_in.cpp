/*
 * Gets a mailbox token through the user's browser, with the authorization code flow and PKCE, and
 * holds helpers the device flow shares. `begin` keeps one pending record and gives an address
 * carrying its state and the hash of its verifier. `complete` checks the callback against that
 * record, takes it out, exchanges the code on the worker and passes the answer to `signInStored`,
 * which hands the refresh token to the token cache. A save of the settings in between can end the
 * wait.
 */
#include "oauth/sign_in.h"

#include <sodium.h>

#include <QByteArray>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "oauth/oauth2_provider.h"
#include "oauth/oauth2_tokens.h"
#include "oauth/stored_sign_in.h"
#include "oauth/token_endpoint.h"

namespace grelvane {
namespace {

void sodiumReady() {
  // sodium_init gives 1 when the library is already set up, so repeated calls are fine and only a
  // negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("no secure random source");
}

std::string percentEncoded(const std::string& text) {
  // Reserved characters are encoded too, so a value cannot end its own parameter: "a b&c" becomes
  // "a%20b%26c".
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// The state is the one secret a forged callback would have to guess; its length is not.
bool sameState(const std::string& expected, const std::string& given) {
  // The sizes are compared first because sodium_memcmp reads `expected.size()` bytes from both
  // buffers and would run past a shorter `given`.
  return expected.size() == given.size() && sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// The provider's refusal, or a callback without a code: nothing to exchange.
std::optional<SignInOutcome> answeredWithoutCode(const SignInCallback& callback) {
  if (!callback.error.empty()) return SignInOutcome{false, "the provider refused the sign-in (" + callback.error + ")"};
  if (callback.code.empty()) return SignInOutcome{false, "the provider sent no code"};
  return std::nullopt;
}

}  // namespace

std::string base64UrlNoPadding(const std::string& bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    kVariant);
  // The encoded length counts the closing NUL, which must not stay in the string: 32 bytes need
  // 44, and 43 characters are left.
  text.resize(text.find('\0'));
  return text;
}

std::string randomUrlToken() {
  sodiumReady();
  // The same token serves as PKCE verifier, and 43 characters is the shortest verifier that
  // standard accepts, so fewer bytes would not do.
  std::string bytes(32, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return base64UrlNoPadding(bytes);
}

std::string pkceChallenge(const std::string& verifier) {
  sodiumReady();
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  // The verifier is hashed as its text, and the raw digest is encoded, not its hex form; the
  // provider computes the same at the exchange.
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                     reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64UrlNoPadding(digest);
}

std::string oauth2RedirectUri(int32_t listenPort) {
  return "http://127.0.0.1:" + std::to_string(listenPort) + "/oauth2/callback";
}

std::string authorizationAddress(const AuthorizationRequest& request) {
  const std::vector<std::pair<const char*, std::string>> parameters = {
      {"response_type", "code"},
      {"client_id", request.clientId},
      {"redirect_uri", request.redirectUri},
      {"scope", request.scope},
      {"state", request.state},
      {"code_challenge", request.codeChallenge},
      {"code_challenge_method", "S256"},
  };
  std::string address = request.authorizeUrl;
  for (const auto& [name, value] : parameters) {
    // Looked up anew for each parameter: an address without a query gets '?' once and '&' from
    // then on, while one that already ends in "?p=1" gets '&' from the start.
    address += address.find('?') == std::string::npos ? '?' : '&';
    address += std::string(name) + "=" + percentEncoded(value);
  }
  return address;
}

BrowserSignIn::BrowserSignIn(const OAuth2TokenCache& tokens, EventLog& log)
    : tokens_(tokens), log_(log) {}

std::optional<std::string> BrowserSignIn::begin(const Settings& settings, int32_t listeningPort,
                                                std::string* refusal, const std::string& backAddress) {
  // Cleared before the checks, so a start that is refused also ends the sign-in that was waiting.
  pending_.reset();
  const std::optional<OAuth2Endpoints> endpoints = oauth2EndpointsFor(settings);
  const std::optional<TokenClient> client = tokenClientFor(settings);
  const std::string why = signInRefusal(endpoints, client, &OAuth2Endpoints::authorizeUrl,
                                        "the provider has no browser sign-in: use the sign-in with a code");
  if (!why.empty()) {
    log_.LogWindowAdd("**OAuth2 sign-in not started: " + why);
    if (refusal) *refusal = why;
    return std::nullopt;
  }
  // State and verifier are separate random values because the state travels through the browser,
  // while the verifier stays here until the exchange.
  Pending next{settings, *client, randomUrlToken(), randomUrlToken(), oauth2RedirectUri(listeningPort), clock(),
               backAddress};
  const std::string address = authorizationAddress({endpoints->authorizeUrl, client->clientId,
                                                    next.redirectUri, endpoints->scope, next.state,
                                                    pkceChallenge(next.verifier)});
  pending_ = std::move(next);
  log_.LogWindowAdd("OAuth2 sign-in started: waiting up to 10 minutes for the browser to come back");
  return address;
}

std::optional<std::string> BrowserSignIn::refusalBeforeExchange(const SignInCallback& callback) {
  // A callback from elsewhere, or with another state, leaves the pending sign-in to its real answer.
  if (!callback.fromLoopback) return "the answer came from another machine";
  if (!pending_) return "no sign-in is waiting for an answer";
  // `pending()` is false both when none waits and when it waited too long, so the empty case is
  // told apart above. Exactly 10 minutes still counts as waiting; after that the record is
  // dropped, whatever state the callback brings.
  if (!pending()) {
    pending_.reset();
    return "the sign-in took longer than 10 minutes: start it again";
  }
  if (!sameState(pending_->state, callback.state)) return "the answer does not belong to the sign-in started here";
  return std::nullopt;
}

void BrowserSignIn::complete(const SignInCallback& callback, platform::WorkerThread& http, QObject* context,
                             std::function<void(CallbackOutcome)> ended) {
  if (const auto refusal = refusalBeforeExchange(callback)) return ended({logged({false, *refusal}), ""});
  // Taken out at once: the callback counts only once, even while its exchange is under way.
  const auto used = std::make_shared<const Pending>(std::move(*pending_));
  pending_.reset();
  // The state has matched by now, so a refusal by the provider uses up the sign-in as well, and
  // the page it came from may be given.
  if (const auto outcome = answeredWithoutCode(callback)) return ended({logged(*outcome), used->backAddress});
  platform::postJob<TokenAnswer>(
      http, context,
      [used, code = callback.code] {
        // This runs on the worker, so it uses the shared record and its own copy of the code, not
        // this object. The redirect address has to equal the one in the authorization request.
        return exchangeAuthorizationCode(used->client, code, used->verifier, used->redirectUri);
      },
      [this, used, ended = std::move(ended)](const TokenAnswer& answer) {
        ended({logged(signInStored(tokens_, used->settings, answer)), used->backAddress});
      });
}

void BrowserSignIn::settingsSaved(const Settings& now) {
  if (!pending_ || signInStillFits(pending_->settings, now)) return;
  pending_.reset();
  logged({false, kSignInSettingsChanged});
}

SignInOutcome BrowserSignIn::logged(SignInOutcome outcome) {
  signInLogged(log_, "sign-in", outcome);
  return outcome;
}

SignInOutcome signInStored(const OAuth2TokenCache& tokens, const Settings& settings, const TokenAnswer& answer) {
  if (answer.outcome == TokenOutcome::refused) return {false, "the token endpoint refused: " + answer.reason};
  if (answer.outcome != TokenOutcome::granted) return {false, "the token endpoint gave no token: " + answer.reason};
  // Tested ahead of `storeSignIn`, which would also turn it down but log a line of its own.
  if (answer.grant.refreshToken.empty()) return {false, "the provider gave no refresh token"};
  if (!tokens.storeSignIn(settings, answer.grant)) return {false, "the refresh token could not be stored"};
  return {true, "Grelvane can now log on to the mailbox with its token"};
}

std::string signInRefusal(const std::optional<OAuth2Endpoints>& endpoints, const std::optional<TokenClient>& client,
                          std::string OAuth2Endpoints::*needed, const char* whenMissing) {
  // An empty result promises that both optionals hold a value; the callers dereference them on
  // that ground.
  if (!endpoints || !client) return "choose a provider, give its endpoints and the client id first";
  return ((*endpoints).*needed).empty() ? whenMissing : "";
}

bool signInStillFits(const Settings& started, const Settings& now) {
  return signInBinding(started) == signInBinding(now) && tokenClientFor(started) == tokenClientFor(now);
}

void signInLogged(EventLog& log, const std::string& flow, const SignInOutcome& outcome) {
  log.LogWindowAdd(outcome.done ? "OAuth2 " + flow + " done: " + outcome.text
                                : "**OAuth2 " + flow + " failed: " + outcome.text);
}

}  // namespace grelvane
