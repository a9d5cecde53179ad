#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/settings.h"
#include "oauth/sign_in.h"
#include "oauth/token_endpoint.h"
#include "platform/worker_thread.h"

namespace grelvane {

// The device sign-in, for a program without a browser at hand: the provider gives a code that the user types at
// its address on any device, while the program asks the token endpoint at the provider's interval, on a timer of
// the event loop, until the user approves or declines or the code expires. Each request runs on the HTTP worker;
// its answer comes back to the event-loop thread and is dropped when the sign-in it belongs to has ended. One runs
// at a time; a new one replaces it.
class DeviceSignIn {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DeviceSignIn(const OAuth2TokenCache& tokens, EventLog& log, platform::WorkerThread& http);

  // Asks the device endpoint for a code and starts the polls. `started` then gets true, or false when none was
  // given (the reason is logged and is the outcome) or a newer start replaced this one. The code and the address
  // are logged for the user to type.
  void start(const Settings& settings, std::function<void(bool started)> started = {});

  // Ends the polls without a sign-in when the settings saved no longer fit the one that waits.
  void settingsSaved(const Settings& now);

  bool waiting() const { return running_.has_value(); }
  // While it waits: the code to type and where.
  std::string userCode() const { return running_ ? running_->userCode : ""; }
  std::string verificationAddress() const { return running_ ? running_->address : ""; }
  // How the last one ended, in words for the user; empty while none has ended.
  const std::string& outcome() const { return outcome_; }

  // What an answer of slow_down adds to the interval.
  std::chrono::milliseconds slowDownStep{std::chrono::seconds(5)};
  Clock clock = [] { return std::chrono::steady_clock::now(); };

 private:
  struct Running {
    Settings settings;  // as they were at the start: the token is bound with these
    TokenClient client;
    std::string deviceCode, userCode, address;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point expires;
  };
  void begin(const Settings& settings, const TokenClient& client, const DeviceAnswer& answer);
  void poll();
  void polled(const TokenAnswer& answer);
  std::optional<Running> stop();
  void finish(const SignInOutcome& outcome);

  const OAuth2TokenCache& tokens_;
  EventLog& log_;
  platform::WorkerThread& http_;
  QTimer pollTimer_;  // also the context the answers come back to: none arrives once the sign-in is gone
  std::optional<Settings> starting_;  // while the device endpoint has not answered
  std::optional<Running> running_;
  uint64_t attempt_ = 0;  // counts the stops, so that an answer for an ended sign-in is known
  std::string outcome_;
};

}  // namespace grelvane
