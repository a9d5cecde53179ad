#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace grelvane {

// How far a filter run has come: the messages the server listed (unknown while the run logs on), how many of them
// were checked, and how many spam messages were copied to the SpamBox so far.
struct RunProgress {
  std::optional<long> listed;
  long checked = 0;
  long copied = 0;
  bool operator==(const RunProgress&) const = default;
};

// "Checking: 120 of 300 listed, 14 spam copied"; before the listing "Checking: logging onto the POP3 server".
std::string progressText(const RunProgress& progress);

// Decides which of a run's progress reports are passed on: the first and every milestone (the listing, the last
// figures) always, the others at most one per kInterval. A run of thousands of messages then posts a handful of
// updates instead of one per message. Used on the thread of the run.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  bool due(Clock::time_point now, bool milestone);
  // The listing and the last figures.
  static bool isMilestone(const RunProgress& progress) {
    return progress.listed && (progress.checked == 0 || progress.checked == *progress.listed);
  }

 private:
  std::optional<Clock::time_point> passed_;
};

}  // namespace grelvane
