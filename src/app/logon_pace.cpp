/*
 * Remembers one mailbox's last accepted log-on and its server's delay, from which the remaining
 * wait and the warning are worked out.
 */
#include "app/logon_pace.h"

namespace grelvane {

void LogonPace::record(const PopLogonPace& logon, Clock::time_point at) {
  if (!logon.accepted && logon.delaySeconds == 0) return;
  // The told figures are cleared too, so another mailbox's delay is announced afresh.
  if (logon.server != server_ || logon.account != account_) {
    *this = LogonPace();
    server_ = logon.server;
    account_ = logon.account;
  }
  delaySeconds_ = logon.delaySeconds;
  // A refused log-on may change the delay, but the wait still counts from the last accepted one.
  if (logon.accepted) lastAccepted_ = at;
}

LogonPace::Clock::duration LogonPace::waitAt(const std::string& server, const std::string& account,
                                            Clock::time_point now) const {
  if (!lastAccepted_ || server != server_ || account != account_) return Clock::duration::zero();
  // With a delay of 60, a log-on accepted 45 seconds ago leaves 15 to wait.
  const Clock::time_point allowed = *lastAccepted_ + std::chrono::seconds(delaySeconds_);
  return allowed > now ? allowed - now : Clock::duration::zero();
}

std::string LogonPace::slowerThanChecks(int checkMinutes) {
  const bool told = toldDelaySeconds_ == delaySeconds_ && toldCheckMinutes_ == checkMinutes;
  // A delay of 300 seconds is told at 4 minutes (240), not at 5.
  if (delaySeconds_ <= int64_t{60} * checkMinutes || told) return {};
  toldDelaySeconds_ = delaySeconds_;
  toldCheckMinutes_ = checkMinutes;
  const std::string delay = std::to_string(delaySeconds_) + " seconds";
  return "**The POP3 server takes one log-on every " + delay +
         " (LOGIN-DELAY), less often than the check interval of " + std::to_string(checkMinutes) +
         " mins: each automatic filter run waits until " + delay + " have passed since the last log-on.";
}

}  // namespace grelvane
