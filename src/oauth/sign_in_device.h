#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/settings.h"
#include "oauth/sign_in.h"
#include "oauth/token_endpoint.h"

namespace grelvane {

// The device sign-in, for a program without a browser at hand: the provider gives a code that the user types at
// its address on any device, while the program asks the token endpoint at the provider's interval, on a timer of
// the event loop (each poll one short request), until the user approves or declines or the code expires. One runs
// at a time; a new one replaces it.
class DeviceSignIn {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  DeviceSignIn(std::string programFolder, EventLog& log);

  // Asks the device endpoint for a code and starts the polls; false when none was given (the reason is logged
  // and is the outcome). The code and the address are logged for the user to type.
  bool start(const Settings& settings);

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
  void poll();
  std::optional<Running> stop();
  void finish(const SignInOutcome& outcome);

  std::string programFolder_;
  EventLog& log_;
  QTimer pollTimer_;
  std::optional<Running> running_;
  std::string outcome_;
};

}  // namespace grelvane
