/*
 * Signs in with a code typed on another device, as a chain of timer ticks and worker jobs. `start`
 * asks for the code, `begin` records it and arms the timer, and `poll` and `polled` take turns
 * until an answer or the expiry settles it. `stop` then clears the state and `finish` reports.
 * `attempt_` ties each answer to the sign-in that asked for it.
 */
#include "oauth/sign_in_device.h"

#include <algorithm>
#include <utility>

#include "oauth/oauth2_provider.h"
#include "oauth/token_endpoint.h"

namespace grelvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kFlow = "device sign-in";

// A server that asks for no wait still gets a second between polls.
milliseconds pollInterval(int64_t intervalSeconds) { return seconds(std::max<int64_t>(intervalSeconds, 1)); }

}  // namespace

DeviceSignIn::DeviceSignIn(const OAuth2TokenCache& tokens, EventLog& log, platform::WorkerThread& http)
    : tokens_(tokens), log_(log), http_(http) {
  // The timer fires once per arming, and `polled` arms it again only after an answer, so two polls
  // of one sign-in do not overlap.
  pollTimer_.setSingleShot(true);
  pollTimer_.setTimerType(Qt::PreciseTimer);  // never early: a poll before the interval earns a slow_down
  QObject::connect(&pollTimer_, &QTimer::timeout, [this] { poll(); });
}

void DeviceSignIn::start(const Settings& settings, std::function<void(bool started)> started) {
  stop();
  const std::optional<OAuth2Endpoints> endpoints = oauth2EndpointsFor(settings);
  const std::optional<TokenClient> client = tokenClientFor(settings);
  const std::string why = signInRefusal(endpoints, client, &OAuth2Endpoints::deviceUrl,
                                        "the provider offers no sign-in with a code: use the browser sign-in");
  if (!why.empty()) {
    finish({false, why});
    if (started) started(false);
    return;
  }
  starting_ = settings;
  platform::postJob<DeviceAnswer>(
      http_, &pollTimer_, [client = *client] { return requestDeviceAuthorization(client); },
      [this, attempt = attempt_, client = *client, started = std::move(started)](const DeviceAnswer& answer) {
        // `attempt_` was copied after `stop` raised it. If a first start took 1 and a second made
        // it 2, the first answer finds 1 against 2: it is dropped, and its `started` hears false.
        const bool current = attempt == attempt_;
        // `starting_` is filled whenever the attempt is current, since `stop` clears it and raises
        // the count together.
        if (current) begin(*std::exchange(starting_, std::nullopt), client, answer);
        if (started) started(current && running_.has_value());
      });
}

void DeviceSignIn::begin(const Settings& settings, const TokenClient& client, const DeviceAnswer& answer) {
  if (answer.outcome != TokenOutcome::granted) return finish({false, "the device endpoint refused: " + answer.reason});
  const DeviceAuthorization& given = answer.authorization;
  running_ = Running{settings, client, given.deviceCode, given.userCode, given.verificationUri,
                     pollInterval(given.intervalSeconds), clock() + seconds(given.expiresInSeconds)};
  outcome_.clear();
  pollTimer_.start(running_->interval);
  log_.LogWindowAdd("OAuth2 device sign-in: open " + given.verificationUri + " on any device and enter the code " +
                    given.userCode);
}

void DeviceSignIn::poll() {
  if (!running_) return;
  // Checked before each request, this is also what ends the retries after failed polls.
  if (clock() >= running_->expires) {
    stop();
    return finish({false, "the code expired before it was entered: start again"});
  }
  platform::postJob<TokenAnswer>(
      http_, &pollTimer_,
      [client = running_->client, deviceCode = running_->deviceCode] { return pollDeviceToken(client, deviceCode); },
      [this, attempt = attempt_](const TokenAnswer& answer) {
        if (attempt == attempt_ && running_) polled(answer);
      });
}

void DeviceSignIn::polled(const TokenAnswer& answer) {
  switch (answer.outcome) {
    case TokenOutcome::slowDown:
      // The longer interval stays for the polls that follow: 5 seconds become 10, and 15 after a
      // second slow_down.
      running_->interval += slowDownStep;
      [[fallthrough]];
    case TokenOutcome::pending:
    case TokenOutcome::failed:  // a poll that did not get through: the next one may
      pollTimer_.start(running_->interval);
      return;
    case TokenOutcome::granted:
    case TokenOutcome::refused: {
      // Copied out by value, since `stop` empties `running_` and the record it returns is gone
      // after this statement.
      const Settings settings = stop()->settings;
      return finish(signInStored(tokens_, settings, answer));
    }
  }
}

void DeviceSignIn::settingsSaved(const Settings& now) {
  const Settings* started = running_ ? &running_->settings : starting_ ? &*starting_ : nullptr;
  if (!started || signInStillFits(*started, now)) return;
  // `started` points into what this clears, so it must not be used from here on.
  stop();
  finish({false, kSignInSettingsChanged});
}

// Whatever is under way is out of the way: its timer, and any answer still to come.
std::optional<DeviceSignIn::Running> DeviceSignIn::stop() {
  // Nothing is reported here: a caller that ends a sign-in for a reason calls `finish` afterwards,
  // while `start` replaces one silently.
  pollTimer_.stop();
  ++attempt_;
  starting_.reset();
  return std::exchange(running_, std::nullopt);
}

void DeviceSignIn::finish(const SignInOutcome& outcome) {
  // Said of this sign-in only: the settings page shows beside it whether Grelvane is signed in now.
  outcome_ = outcome.done ? "The sign-in with the code is done."
                          : "The sign-in with a code failed: " + outcome.text + ".";
  signInLogged(log_, kFlow, outcome);
}

}  // namespace grelvane
