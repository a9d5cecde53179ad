#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace grelvane {

// How far a filter run has come: logging on, listing the messages (their headers may take long on a slow server),
// then checking them: how many the server listed, how many were checked, how many spam messages were copied to the
// SpamBox so far. {300, 120, 14} is the checking step.
struct RunProgress {
  enum class Step { loggingOn, listing, checking };
  long listed = 0;
  long checked = 0;
  long copied = 0;
  Step step = Step::checking;

  static RunProgress loggingOn() { return {0, 0, 0, Step::loggingOn}; }
  static RunProgress listing() { return {0, 0, 0, Step::listing}; }
  bool operator==(const RunProgress&) const = default;
};

// "Checking: 120 of 300 listed, 14 spam copied"; before that "Checking: logging onto the POP3 server" and
// "Checking: listing the messages on the POP3 server".
std::string progressText(const RunProgress& progress);

// Decides which of a run's progress reports are passed on: every milestone (a new step, the last figures) always,
// the others at most one per kInterval. A run of thousands of messages then posts a handful of updates instead of
// one per message. Used on the thread of the run.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kInterval{100};

  bool due(Clock::time_point now, bool milestone);
  // The first report of each step, and the last figures.
  static bool isMilestone(const RunProgress& progress) {
    return progress.step != RunProgress::Step::checking || progress.checked == 0 ||
           progress.checked == progress.listed;
  }

 private:
  std::optional<Clock::time_point> passed_;
};

}  // namespace grelvane
