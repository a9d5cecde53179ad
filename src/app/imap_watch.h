#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_state.h"

namespace grelvane {

// While the Active switch is on and the mailbox is read over IMAP, one IDLE connection of its own watches the
// folder, on a worker thread of its own, and asks the state for a filter run as soon as new mail arrives. The run
// goes on the mail worker in a session of its own, as every run does; the watching session only EXAMINEs the
// folder, so it changes nothing the run reads or removes. The IDLE is issued anew every 25 minutes; a lost
// connection is tried again after a pause that doubles up to 5 minutes, and each outage is logged once. Lives on
// the state's thread; the watching job on its worker shares nothing with it but the queued calls it posts, and its
// waits (the IDLE, the pauses between tries) block only that worker.
class ImapWatch {
 public:
  explicit ImapWatch(AppState& state, std::chrono::milliseconds firstPause = std::chrono::seconds(5));
  ~ImapWatch();
  ImapWatch(const ImapWatch&) = delete;
  ImapWatch& operator=(const ImapWatch&) = delete;

  // Starts, restarts or stops the watch to fit the settings and the Active switch as they are now.
  void update();

 private:
  void stop();

  AppState& state_;
  std::chrono::milliseconds firstPause_;
  std::unique_ptr<platform::WorkerThread> worker_;
  std::vector<std::unique_ptr<platform::WorkerThread>> stopping_;  // asked to stop; let go once idle
  std::optional<Settings> watched_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the switch's handler outlives the watch
};

}  // namespace grelvane
