#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace grelvane {

// Failed log-ins by peer address. After 5 within 15 minutes, log-ins from that address are paused for 1 minute,
// each further pause twice as long as the one before, up to 1 hour; a success clears the address. Other addresses
// are never affected.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFailuresBeforePause = 5;
  static constexpr std::chrono::minutes kFailureWindow{15};
  static constexpr std::chrono::minutes kFirstPause{1};
  static constexpr std::chrono::minutes kLongestPause{60};

  // What is left of the address's pause; zero when it may log in.
  Clock::duration pausedFor(const std::string& address) const;
  // Counts a failure; the length of the pause it starts, or zero.
  Clock::duration failed(const std::string& address);
  void succeeded(const std::string& address) { peers_.erase(address); }

  // Tests turn the clock.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  struct Peer {
    std::deque<Clock::time_point> failures;  // within the window
    Clock::time_point pausedUntil{};
    Clock::duration nextPause = kFirstPause;
  };
  // Forgets addresses quiet for longer than the longest pause, so a long run keeps no list of every address.
  void forgetQuietPeers(Clock::time_point now);

  std::map<std::string, Peer> peers_;
};

// "1 minute", "N minutes": a pause or what is left of it, in whole minutes rounded up.
std::string pauseMinutesText(LoginThrottle::Clock::duration pause);
// The log-in page's notice for a paused address.
inline std::string loginPausedNotice(LoginThrottle::Clock::duration left) {
  return "Log-ins from this address are paused for " + pauseMinutesText(left) + ".";
}

}  // namespace grelvane
