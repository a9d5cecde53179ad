#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "mail/mail_client.h"

namespace grelvane {

// When the POP3 server will take the program's next log-on. RFC 2449's LOGIN-DELAY asks a client to let that many
// seconds pass after an accepted log-on before the next one, and a server that enforces it refuses one that comes
// sooner ([LOGIN-DELAY]). Every log-on of the program counts, a box page's as much as a filter run's. Kept on the
// event-loop thread.
class LogonPace {
 public:
  using Clock = std::chrono::steady_clock;

  // A log-on that ended at `at`. A failed one that named no delay teaches nothing (the server may not have been
  // reached); one to another server or account starts afresh.
  void record(const PopLogonPace& logon, Clock::time_point at);
  // How long a log-on to `server` as `account` has still to wait at `now`; zero when it may go.
  Clock::duration waitAt(const std::string& server, const std::string& account, Clock::time_point now) const;
  // The "**" line that tells once that the server's delay is longer than the check interval, so that each
  // automatic run waits for it; empty when it is not, or when these two figures were told already.
  std::string slowerThanChecks(int checkMinutes);

 private:
  std::string server_, account_;
  int64_t delaySeconds_ = 0;
  std::optional<Clock::time_point> lastAccepted_;
  int64_t toldDelaySeconds_ = 0;
  int toldCheckMinutes_ = 0;
};

}  // namespace grelvane
