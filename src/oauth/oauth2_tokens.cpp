#include "oauth/oauth2_tokens.h"

#include <chrono>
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

struct TokenState {
  std::string programFolder;
  std::function<void(const std::string&)> logSink;
  std::optional<HeldAccessToken> held;
  std::optional<UnsavedRefreshToken> unsaved;
  std::string refusedRefreshToken;  // refused for good: not offered again
  std::string lastingNotice;        // the last line about a lasting state, not repeated
};

TokenState& tokenState() {
  static TokenState state;
  return state;
}

// Mail log-ons ask for tokens on the mail worker, the sign-in pages and the settings dialog on the event-loop
// thread: every public function holds the one mutex while it reads or changes the state. Lines are said once it
// is let go, since a view that shows a line may ask for the sign-in state at once; and no lock is held across a
// call to the token endpoint, so the event-loop thread never waits on the network behind a log-on.
std::mutex tokenMutex;
std::vector<std::string> unsaidLines;

class Locked {
 public:
  Locked() : lock_(tokenMutex) {}
  ~Locked() {
    const std::vector<std::string> lines = std::exchange(unsaidLines, {});
    const auto sink = tokenState().logSink;
    lock_.unlock();
    if (sink)
      for (const std::string& line : lines) sink(line);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

void logLine(const std::string& line) { unsaidLines.push_back(line); }

// A line about a state that lasts until the settings or the sign-in change: said once.
void logLasting(const std::string& line) {
  TokenState& state = tokenState();
  if (state.lastingNotice == line) return;
  state.lastingNotice = line;
  logLine(line);
}

std::string accountOf(const Settings& settings) { return std::string(ascii::trimBlanks(settings.POP_ACCOUNT)); }

void hold(const std::string& binding, const TokenGrant& grant) {
  const auto lifetime = std::chrono::seconds(grant.expiresInSeconds);
  tokenState().held = HeldAccessToken{binding, grant.accessToken, Clock::now() + lifetime};
}

// The held access token of the binding while more than `margin` of it is left.
std::optional<std::string> heldToken(const std::string& binding, Clock::duration margin = kRefreshMargin) {
  const auto& held = tokenState().held;
  if (!held || held->binding != binding || held->expiresAt - Clock::now() <= margin) return {};
  return held->token;
}

void retryUnsavedRefreshToken() {
  TokenState& state = tokenState();
  std::string problem;
  if (state.unsaved &&
      writeStoredRefreshToken(state.programFolder, state.unsaved->binding, state.unsaved->token, problem))
    state.unsaved.reset();
}

std::optional<std::string> currentRefreshToken(const std::string& binding) {
  const TokenState& state = tokenState();
  if (state.unsaved && state.unsaved->binding == binding) return state.unsaved->token;
  return readStoredRefreshToken(state.programFolder, binding);
}

void saveRotatedRefreshToken(const std::string& binding, const std::string& token) {
  TokenState& state = tokenState();
  std::string problem;
  if (writeStoredRefreshToken(state.programFolder, binding, token, problem)) {
    state.unsaved.reset();
    return;
  }
  state.unsaved = UnsavedRefreshToken{binding, token};
  logLine("**OAuth2: the new refresh token the provider gave cannot be saved (" + problem +
          "); the stored one stays, and this run goes on with the new one and saves it when it can. Should the "
          "program end first, the next start may have to sign in again.");
}

std::optional<std::string> granted(const std::string& binding, const TokenGrant& grant) {
  if (!grant.refreshToken.empty()) saveRotatedRefreshToken(binding, grant.refreshToken);
  hold(binding, grant);
  tokenState().lastingNotice.clear();
  return grant.accessToken;
}

std::optional<std::string> refreshed(const Settings& settings, const std::string& binding,
                                     const std::string& refreshToken, const TokenAnswer& answer) {
  if (answer.outcome == TokenOutcome::granted) return granted(binding, answer.grant);
  TokenState& state = tokenState();
  if (answer.outcome != TokenOutcome::refused) {
    if (auto stillLive = heldToken(binding, Clock::duration::zero())) {
      logLine("**OAuth2: no new access token from the provider's token endpoint (" + answer.reason +
              "); the one held serves until it ends, and the next log-on tries again.");
      return stillLive;
    }
  }
  state.held.reset();
  if (answer.outcome == TokenOutcome::refused) {
    state.refusedRefreshToken = refreshToken;
    logLine("**OAuth2: the provider refused the sign-in stored for " + accountOf(settings) + " (" + answer.reason +
            "); sign in again from the settings to log on.");
    return {};
  }
  logLine("**OAuth2: no access token from the provider's token endpoint (" + answer.reason +
          "); the sign-in stays, and the next log-on tries again.");
  return {};
}

// The token a log-on can use at once, or the refresh token to trade for one; neither when there is no way (said).
struct TokenNeed {
  std::optional<std::string> ready;
  std::optional<std::string> refreshToken;
};

TokenNeed tokenNeed(const Settings& settings, bool clientUsable, const std::string& binding) {
  if (!clientUsable) {
    logLasting("**OAuth2: the settings name no usable OAuth2 client (a client id, and endpoints that are https:// "
               "or on this machine); no log-on without one.");
    return {};
  }
  retryUnsavedRefreshToken();
  if (auto held = heldToken(binding)) return {held, {}};
  auto refreshToken = currentRefreshToken(binding);
  if (!refreshToken) {
    logLasting("**OAuth2: no sign-in is stored for " + accountOf(settings) +
               " with this provider and client; sign in from the settings to log on.");
    return {};
  }
  if (*refreshToken == tokenState().refusedRefreshToken) return {};  // said when it was refused
  return {{}, refreshToken};
}

}  // namespace

bool storeSignIn(const std::string& programFolder, const Settings& settings, const TokenGrant& grant) {
  const Locked locked;
  if (grant.refreshToken.empty()) {
    logLine("**OAuth2: the sign-in gave no refresh token, so it cannot be kept; sign in again.");
    return false;
  }
  const std::string binding = signInBinding(settings);
  std::string problem;
  if (!writeStoredRefreshToken(programFolder, binding, grant.refreshToken, problem)) {
    logLine("**OAuth2: the sign-in cannot be stored: " + problem + ".");
    return false;
  }
  TokenState& state = tokenState();
  if (programFolder != state.programFolder) return true;
  state.unsaved.reset();
  state.refusedRefreshToken.clear();
  state.lastingNotice.clear();
  hold(binding, grant);
  return true;
}

bool signedIn(const std::string& programFolder, const Settings& settings) {
  const Locked locked;
  const auto stored = readStoredRefreshToken(programFolder, signInBinding(settings));
  return stored && *stored != tokenState().refusedRefreshToken;
}

std::optional<std::string> oauth2AccessToken(const Settings& settings) {
  const auto client = tokenClientFor(settings);
  const std::string binding = signInBinding(settings);
  TokenNeed need;
  {
    const Locked locked;
    need = tokenNeed(settings, client.has_value(), binding);
  }
  if (!need.refreshToken) return need.ready;
  const TokenAnswer answer = refreshAccessToken(*client, *need.refreshToken);
  const Locked locked;
  return refreshed(settings, binding, *need.refreshToken, answer);
}

void forgetOAuth2AccessToken(const std::string& accessToken) {
  const Locked locked;
  auto& held = tokenState().held;
  if (held && held->token == accessToken) held.reset();
}

void setOAuth2ProgramFolder(const std::string& programFolder) {
  const Locked locked;
  auto sink = std::move(tokenState().logSink);
  tokenState() = TokenState{programFolder, std::move(sink), {}, {}, {}, {}};
}

void setOAuth2LogSink(std::function<void(const std::string& line)> sink) {
  const Locked locked;
  tokenState().logSink = std::move(sink);
}

}  // namespace grelvane
