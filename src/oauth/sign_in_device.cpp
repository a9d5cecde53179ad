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

DeviceSignIn::DeviceSignIn(std::string programFolder, EventLog& log)
    : programFolder_(std::move(programFolder)), log_(log) {
  pollTimer_.setSingleShot(true);
  pollTimer_.setTimerType(Qt::PreciseTimer);  // never early: a poll before the interval earns a slow_down
  QObject::connect(&pollTimer_, &QTimer::timeout, [this] { poll(); });
}

bool DeviceSignIn::start(const Settings& settings) {
  stop();
  const std::optional<OAuth2Endpoints> endpoints = oauth2EndpointsFor(settings);
  const std::optional<TokenClient> client = tokenClientFor(settings);
  const std::string why = signInRefusal(endpoints, client, &OAuth2Endpoints::deviceUrl,
                                        "the provider offers no sign-in with a code: use the browser sign-in");
  if (!why.empty()) {
    finish({false, why});
    return false;
  }
  const DeviceAnswer answer = requestDeviceAuthorization(*client);
  if (answer.outcome != TokenOutcome::granted) {
    finish({false, "the device endpoint refused: " + answer.reason});
    return false;
  }
  const DeviceAuthorization& given = answer.authorization;
  running_ = Running{settings, *client, given.deviceCode, given.userCode, given.verificationUri,
                     pollInterval(given.intervalSeconds), clock() + seconds(given.expiresInSeconds)};
  outcome_.clear();
  pollTimer_.start(running_->interval);
  log_.LogWindowAdd("OAuth2 device sign-in: open " + given.verificationUri + " on any device and enter the code " +
                    given.userCode);
  return true;
}

void DeviceSignIn::poll() {
  if (!running_) return;
  if (clock() >= running_->expires) {
    stop();
    return finish({false, "the code expired before it was entered: start again"});
  }
  const TokenAnswer answer = pollDeviceToken(running_->client, running_->deviceCode);
  switch (answer.outcome) {
    case TokenOutcome::slowDown:
      running_->interval += slowDownStep;
      [[fallthrough]];
    case TokenOutcome::pending:
    case TokenOutcome::failed:  // a poll that did not get through: the next one may
      pollTimer_.start(running_->interval);
      return;
    case TokenOutcome::granted:
    case TokenOutcome::refused: {
      const Settings settings = stop()->settings;
      return finish(signInStored(programFolder_, settings, answer));
    }
  }
}

void DeviceSignIn::settingsSaved(const Settings& now) {
  if (!running_ || signInStillFits(running_->settings, now)) return;
  stop();
  finish({false, kSignInSettingsChanged});
}

// Storing and logging may yield, and a new start may come in meanwhile: the ended one is out of the way first.
std::optional<DeviceSignIn::Running> DeviceSignIn::stop() {
  pollTimer_.stop();
  return std::exchange(running_, std::nullopt);
}

void DeviceSignIn::finish(const SignInOutcome& outcome) {
  // Said of this sign-in only: the settings page shows beside it whether Grelvane is signed in now.
  outcome_ = outcome.done ? "The sign-in with the code is done."
                          : "The sign-in with a code failed: " + outcome.text + ".";
  signInLogged(log_, kFlow, outcome);
}

}  // namespace grelvane
