#include "oauth/oauth2_tokens.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ascii_text.h"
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

// A rotated refresh token that could not be saved: the provider may have ended the old one, so this run goes on
// with the new one and tries the save again at every call.
struct UnsavedRefreshToken {
  std::string binding;
  std::string token;
};

}  // namespace

// What the cache holds, behind its one mutex: log-ons ask for tokens on the mail worker, the sign-in pages and the
// settings dialog on the event-loop thread.
struct OAuth2TokenState {
  std::string programFolder;
  std::function<void(const std::string&)> logSink;
  std::optional<HeldAccessToken> held;
  std::optional<UnsavedRefreshToken> unsaved;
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

void retryUnsavedRefreshToken(TokenState& state) {
  std::string problem;
  if (state.unsaved &&
      writeStoredRefreshToken(state.programFolder, state.unsaved->binding, state.unsaved->token, problem))
    state.unsaved.reset();
}

std::optional<std::string> currentRefreshToken(const TokenState& state, const std::string& binding) {
  if (state.unsaved && state.unsaved->binding == binding) return state.unsaved->token;
  return readStoredRefreshToken(state.programFolder, binding);
}

void saveRotatedRefreshToken(TokenState& state, const std::string& binding, const std::string& token) {
  std::string problem;
  if (writeStoredRefreshToken(state.programFolder, binding, token, problem)) {
    state.unsaved.reset();
    return;
  }
  state.unsaved = UnsavedRefreshToken{binding, token};
  logLine(state, "**OAuth2: the new refresh token the provider gave cannot be saved (" + problem +
          "); the stored one stays, and this run goes on with the new one and saves it when it can. Should the "
          "program end first, the next start may have to sign in again.");
}

std::optional<std::string> granted(TokenState& state, const std::string& binding, const TokenGrant& grant) {
  if (!grant.refreshToken.empty()) saveRotatedRefreshToken(state, binding, grant.refreshToken);
  hold(state, binding, grant);
  state.lastingNotice.clear();
  return grant.accessToken;
}

std::optional<std::string> refreshed(TokenState& state, const Settings& settings, const std::string& binding,
                                     const std::string& refreshToken, const TokenAnswer& answer) {
  if (answer.outcome == TokenOutcome::granted) return granted(state, binding, answer.grant);
  if (answer.outcome != TokenOutcome::refused) {
    if (auto stillLive = heldToken(state, binding, Clock::duration::zero())) {
      logLine(state, "**OAuth2: no new access token from the provider's token endpoint (" + answer.reason +
              "); the one held serves until it ends, and the next log-on tries again.");
      return stillLive;
    }
  }
  state.held.reset();
  if (answer.outcome == TokenOutcome::refused) {
    state.refusedRefreshToken = refreshToken;
    logLine(state, "**OAuth2: the provider refused the sign-in stored for " + accountOf(settings) + " (" + answer.reason +
            "); sign in again from the settings to log on.");
    return {};
  }
  logLine(state, "**OAuth2: no access token from the provider's token endpoint (" + answer.reason +
          "); the sign-in stays, and the next log-on tries again.");
  return {};
}

// The token a log-on can use at once, or the refresh token to trade for one; neither when there is no way (said).
struct TokenNeed {
  std::optional<std::string> ready;
  std::optional<std::string> refreshToken;
};

TokenNeed tokenNeed(TokenState& state, const Settings& settings, bool clientUsable, const std::string& binding) {
  if (!clientUsable) {
    logLasting(state, "**OAuth2: the settings name no usable OAuth2 client (a client id, and endpoints that are https:// "
               "or on this machine); no log-on without one.");
    return {};
  }
  retryUnsavedRefreshToken(state);
  if (auto held = heldToken(state, binding)) return {held, {}};
  auto refreshToken = currentRefreshToken(state, binding);
  if (!refreshToken) {
    logLasting(state, "**OAuth2: no sign-in is stored for " + accountOf(settings) +
               " with this provider and client; sign in from the settings to log on.");
    return {};
  }
  if (*refreshToken == state.refusedRefreshToken) return {};  // said when it was refused
  return {{}, refreshToken};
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
  if (!writeStoredRefreshToken(state.programFolder, binding, grant.refreshToken, problem)) {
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
  const auto stored = readStoredRefreshToken(state_->programFolder, signInBinding(settings));
  return stored && *stored != state_->refusedRefreshToken;
}

std::optional<std::string> OAuth2TokenCache::accessToken(const Settings& settings) const {
  const auto client = tokenClientFor(settings);
  const std::string binding = signInBinding(settings);
  TokenNeed need;
  {
    const Locked locked(*state_);
    need = tokenNeed(*state_, settings, client.has_value(), binding);
  }
  if (!need.refreshToken) return need.ready;
  const TokenAnswer answer = refreshAccessToken(*client, *need.refreshToken);
  const Locked locked(*state_);
  return refreshed(*state_, settings, binding, *need.refreshToken, answer);
}

void OAuth2TokenCache::forget(const std::string& accessToken) const {
  const Locked locked(*state_);
  auto& held = state_->held;
  if (held && held->token == accessToken) held.reset();
}

}  // namespace grelvane
