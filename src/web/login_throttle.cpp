/*
 * Keeps a record of failures and pauses for each peer address. Asking for a pause changes nothing;
 * counting a failure also clears out old records.
 */
#include "web/login_throttle.h"

#include <algorithm>

namespace grelvane {

LoginThrottle::Clock::duration LoginThrottle::pausedFor(const std::string& address) const {
  const auto peer = peers_.find(address);
  if (peer == peers_.end()) return Clock::duration::zero();
  return std::max(peer->second.pausedUntil - now(), Clock::duration::zero());
}

LoginThrottle::Clock::duration LoginThrottle::failed(const std::string& address) {
  const Clock::time_point at = now();
  forgetQuietPeers(at);
  Peer& peer = peers_[address];
  // Added before the trimming, so the deque is never empty when its front is read.
  peer.failures.push_back(at);
  while (peer.failures.front() <= at - kFailureWindow) peer.failures.pop_front();
  if (static_cast<int>(peer.failures.size()) < kFailuresBeforePause) return Clock::duration::zero();
  // The next pause takes five new failures.
  peer.failures.clear();
  const Clock::duration pause = peer.nextPause;
  peer.pausedUntil = at + pause;
  // The pauses run 1, 2, 4, 8, 16, 32 and then 60 minutes, until the address is forgotten or
  // succeeds.
  peer.nextPause = std::min<Clock::duration>(pause * 2, kLongestPause);
  return pause;
}

void LoginThrottle::forgetQuietPeers(Clock::time_point now) {
  std::erase_if(peers_, [now](const auto& entry) {
    const Peer& peer = entry.second;
    const Clock::time_point last = std::max(peer.pausedUntil, peer.failures.empty() ? Clock::time_point{}
                                                                                    : peer.failures.back());
    return last < now - kLongestPause;
  });
}

std::string pauseMinutesText(LoginThrottle::Clock::duration pause) {
  // Rounding up means 61 seconds read as "2 minutes" and a running pause never as 0.
  const auto minutes = std::chrono::ceil<std::chrono::minutes>(pause).count();
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace grelvane
