#include "oauth/oauth2_tokens.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ascii_text.h"
#include "base/server_address.h"
#include "oauth/oauth2_provider.h"
#include "oauth/stored_sign_in.h"

namespace grelvane {
namespace {

// The wall clock, as the provider's lifetimes are: a steady clock stands still while the machine sleeps.
using Clock = std::chrono::system_clock;
constexpr auto kRefreshMargin = std::chrono::minutes(5);

struct HeldAccessToken {
  std::string binding;
  std::string token;
  Clock::time_point expiresAt;
};

// A sign-in that could not be saved (a rotated refresh token, which the provider may have ended the old one for;
// the servers it was just bound to): this run goes on with it and tries the save again at every call.
struct UnsavedSignIn {
  std::string binding;
  StoredSignIn signIn;
};

}  // namespace

// What the cache holds, behind its one mutex: log-ons ask for tokens on the mail worker, the sign-in pages and the
// settings dialog on the event-loop thread.
struct OAuth2TokenState {
  std::string programFolder;
  std::function<void(const std::string&)> logSink;
  std::optional<HeldAccessToken> held;
  std::optional<UnsavedSignIn> unsaved;
  std::string refusedRefreshToken;  // refused for good: not offered again
  std::string lastingNotice;        // the last line about a lasting state, not repeated
  std::mutex mutex;
  std::vector<std::string> unsaidLines;
};

namespace {

using TokenState = OAuth2TokenState;

// Every public call holds the mutex while it reads or changes the state. Lines are said once it is let go, since a
// view that shows a line may ask for the sign-in state at once; and no lock is held across a call to the token
// endpoint, so the event-loop thread never waits on the network behind a log-on.
class Locked {
 public:
  explicit Locked(TokenState& state) : state_(state), lock_(state.mutex) {}
  ~Locked() {
    const std::vector<std::string> lines = std::exchange(state_.unsaidLines, {});
    const auto sink = state_.logSink;
    lock_.unlock();
    if (sink)
      for (const std::string& line : lines) sink(line);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  TokenState& state_;
  std::unique_lock<std::mutex> lock_;
};

void logLine(TokenState& state, const std::string& line) { state.unsaidLines.push_back(line); }

// A line about a state that lasts until the settings or the sign-in change: said once.
void logLasting(TokenState& state, const std::string& line) {
  if (state.lastingNotice == line) return;
  state.lastingNotice = line;
  logLine(state, line);
}

std::string accountOf(const Settings& settings) { return std::string(ascii::trimBlanks(settings.POP_ACCOUNT)); }

void hold(TokenState& state, const std::string& binding, const TokenGrant& grant) {
  const auto lifetime = std::chrono::seconds(grant.expiresInSeconds);
  state.held = HeldAccessToken{binding, grant.accessToken, Clock::now() + lifetime};
}

// The held access token of the binding while more than `margin` of it is left.
std::optional<std::string> heldToken(const TokenState& state, const std::string& binding,
                                     Clock::duration margin = kRefreshMargin) {
  const auto& held = state.held;
  if (!held || held->binding != binding || held->expiresAt - Clock::now() <= margin) return {};
  return held->token;
}

void retryUnsavedSignIn(TokenState& state) {
  std::string problem;
  if (state.unsaved && writeStoredSignIn(state.programFolder, state.unsaved->binding, state.unsaved->signIn, problem))
    state.unsaved.reset();
}

std::optional<StoredSignIn> currentSignIn(const TokenState& state, const std::string& binding) {
  if (state.unsaved && state.unsaved->binding == binding) return state.unsaved->signIn;
  return readStoredSignIn(state.programFolder, binding);
}

// Saves the sign-in, or keeps it for this run to be saved at a later call: false, with the reason, when kept so.
bool saveOrKeep(TokenState& state, const std::string& binding, const StoredSignIn& signIn, std::string& problem) {
  if (writeStoredSignIn(state.programFolder, binding, signIn, problem)) {
    state.unsaved.reset();
    return true;
  }
  state.unsaved = UnsavedSignIn{binding, signIn};
  return false;
}

void saveRotatedRefreshToken(TokenState& state, const std::string& binding, StoredSignIn signIn,
                             const std::string& token) {
  signIn.refreshToken = token;
  std::string problem;
  if (saveOrKeep(state, binding, signIn, problem)) return;
  logLine(state, "**OAuth2: the new refresh token the provider gave cannot be saved (" + problem +
          "); the stored one stays, and this run goes on with the new one and saves it when it can. Should the "
          "program end first, the next start may have to sign in again.");
}

const char* protocolName(TokenUse use, const Settings& settings) {
  return use == TokenUse::pop3 ? mailProtocolName(settings) : "SMTP";
}

// The server the settings' log-on sends a token to; empty when it sends none (no server, or SMTP without a user).
std::string tokenServer(const Settings& settings, TokenUse use) {
  if (use == TokenUse::pop3) return mailServerInUse(settings);
  return settings.SMTP_USER.empty() ? "" : settings.SMTP_SERVER;
}

const std::string& boundServer(const SignInServers& servers, TokenUse use) {
  return use == TokenUse::pop3 ? servers.pop3 : servers.smtp;
}

// Whether the sign-in's tokens may go where the settings' log-on sends them. One not yet bound to servers serves
// any: it is bound at its first use.
bool serves(const StoredSignIn& signIn, const Settings& settings, TokenUse use) {
  const std::string server = tokenServer(settings, use);
  const uint16_t defaultPort = use == TokenUse::smtp ? 25 : imapInUse(settings) ? 143 : 110;
  return server.empty() || !signIn.servers || sameServer(boundServer(*signIn.servers, use), server, defaultPort);
}

// Binds a sign-in stored before sign-ins were bound to servers to those of the settings.
void bindToServers(TokenState& state, const std::string& binding, StoredSignIn& signIn, const Settings& settings) {
  if (signIn.servers) return;
  signIn.servers = signInServersOf(settings);
  std::string problem;
  if (!saveOrKeep(state, binding, signIn, problem))
    logLine(state, "**OAuth2: the servers the sign-in is bound to cannot be saved (" + problem +
            "); this run keeps to them and saves them when it can.");
}

bool servesOrSays(TokenState& state, const StoredSignIn& signIn, const Settings& settings, TokenUse use) {
  if (serves(signIn, settings, use)) return true;
  const std::string protocol = protocolName(use, settings);
  const std::string& bound = boundServer(*signIn.servers, use);
  const std::string madeFor = bound.empty() ? "while no " + protocol + " server was set" : "for the " + protocol +
                                                                                            " server " + bound;
  logLasting(state, "**OAuth2: the sign-in stored for " + accountOf(settings) + " was made " + madeFor +
             ", so no access token goes to " + tokenServer(settings, use) +
             "; sign in again from the settings to log on there.");
  return false;
}

std::optional<std::string> granted(TokenState& state, const std::string& binding, const StoredSignIn& signIn,
                                   const TokenGrant& grant) {
  if (!grant.refreshToken.empty()) saveRotatedRefreshToken(state, binding, signIn, grant.refreshToken);
  hold(state, binding, grant);
  state.lastingNotice.clear();
  return grant.accessToken;
}

std::optional<std::string> refreshed(TokenState& state, const Settings& settings, const std::string& binding,
                                     const StoredSignIn& signIn, const TokenAnswer& answer) {
  if (answer.outcome == TokenOutcome::granted) return granted(state, binding, signIn, answer.grant);
  if (answer.outcome != TokenOutcome::refused) {
    if (auto stillLive = heldToken(state, binding, Clock::duration::zero())) {
      logLine(state, "**OAuth2: no new access token from the provider's token endpoint (" + answer.reason +
              "); the one held serves until it ends, and the next log-on tries again.");
      return stillLive;
    }
  }
  state.held.reset();
  if (answer.outcome == TokenOutcome::refused) {
    state.refusedRefreshToken = signIn.refreshToken;
    logLine(state, "**OAuth2: the provider refused the sign-in stored for " + accountOf(settings) + " (" + answer.reason +
            "); sign in again from the settings to log on.");
    return {};
  }
  logLine(state, "**OAuth2: no access token from the provider's token endpoint (" + answer.reason +
          "); the sign-in stays, and the next log-on tries again.");
  return {};
}

// The token a log-on can use at once, or the sign-in whose refresh token to trade for one; neither when there is
// no way (said).
struct TokenNeed {
  std::optional<std::string> ready;
  std::optional<StoredSignIn> signIn;
};

TokenNeed tokenNeed(TokenState& state, const Settings& settings, TokenUse use, bool clientUsable,
                    const std::string& binding) {
  if (!clientUsable) {
    logLasting(state, "**OAuth2: the settings name no usable OAuth2 client (a client id, and endpoints that are https:// "
               "or on this machine); no log-on without one.");
    return {};
  }
  retryUnsavedSignIn(state);
  auto signIn = currentSignIn(state, binding);
  if (!signIn) {
    logLasting(state, "**OAuth2: no sign-in is stored for " + accountOf(settings) +
               " with this provider and client; sign in from the settings to log on.");
    return {};
  }
  bindToServers(state, binding, *signIn, settings);
  if (!servesOrSays(state, *signIn, settings, use)) return {};
  if (auto held = heldToken(state, binding)) return {held, {}};
  if (signIn->refreshToken == state.refusedRefreshToken) return {};  // said when it was refused
  return {{}, signIn};
}

}  // namespace

OAuth2TokenCache::OAuth2TokenCache(std::string programFolder, std::function<void(const std::string& line)> logSink)
    : state_(std::make_unique<OAuth2TokenState>()) {
  state_->programFolder = std::move(programFolder);
  state_->logSink = std::move(logSink);
}

OAuth2TokenCache::~OAuth2TokenCache() = default;

bool OAuth2TokenCache::storeSignIn(const Settings& settings, const TokenGrant& grant) const {
  TokenState& state = *state_;
  const Locked locked(state);
  if (grant.refreshToken.empty()) {
    logLine(state, "**OAuth2: the sign-in gave no refresh token, so it cannot be kept; sign in again.");
    return false;
  }
  const std::string binding = signInBinding(settings);
  std::string problem;
  if (!writeStoredSignIn(state.programFolder, binding, {grant.refreshToken, signInServersOf(settings)}, problem)) {
    logLine(state, "**OAuth2: the sign-in cannot be stored: " + problem + ".");
    return false;
  }
  state.unsaved.reset();
  state.refusedRefreshToken.clear();
  state.lastingNotice.clear();
  hold(state, binding, grant);
  return true;
}

bool OAuth2TokenCache::signedIn(const Settings& settings) const {
  const Locked locked(*state_);
  const auto signIn = currentSignIn(*state_, signInBinding(settings));
  return signIn && signIn->refreshToken != state_->refusedRefreshToken && serves(*signIn, settings, TokenUse::pop3) &&
         serves(*signIn, settings, TokenUse::smtp);
}

std::optional<std::string> OAuth2TokenCache::accessToken(const Settings& settings, TokenUse use) const {
  const auto client = tokenClientFor(settings);
  const std::string binding = signInBinding(settings);
  TokenNeed need;
  {
    const Locked locked(*state_);
    need = tokenNeed(*state_, settings, use, client.has_value(), binding);
  }
  if (!need.signIn) return need.ready;
  const TokenAnswer answer = refreshAccessToken(*client, need.signIn->refreshToken);
  const Locked locked(*state_);
  return refreshed(*state_, settings, binding, *need.signIn, answer);
}

SignInServerMoves OAuth2TokenCache::keepToServers(const Settings& before, const Settings& after) const {
  TokenState& state = *state_;
  const Locked locked(state);
  const std::string binding = signInBinding(after);
  auto signIn = currentSignIn(state, binding);
  if (!oauth2Configured(after) || !signIn || signIn->refreshToken == state.refusedRefreshToken) return {};
  if (signInBinding(before) == binding) bindToServers(state, binding, *signIn, before);
  const auto moved = [&](TokenUse use) { return serves(*signIn, before, use) && !serves(*signIn, after, use); };
  return {moved(TokenUse::pop3), moved(TokenUse::smtp)};
}

void OAuth2TokenCache::forget(const std::string& accessToken) const {
  const Locked locked(*state_);
  auto& held = state_->held;
  if (held && held->token == accessToken) held.reset();
}

}  // namespace grelvane
