#pragma once

#include <functional>
#include <vector>

namespace grelvane {

// An on/off value of the main window (Active, Start Min, Test Mode, Autostart). Setting the state it already has
// runs nothing; a change runs every handler in the order they were added (the core's log line first, then views).
class Switch {
 public:
  using Handler = std::function<void(bool on)>;

  explicit Switch(bool initial = false) : on_(initial) {}

  bool isOn() const { return on_; }
  void set(bool on) {
    if (on == on_) return;
    on_ = on;
    for (const Handler& handler : handlers_) handler(on_);
  }
  void onChange(Handler handler) { handlers_.push_back(std::move(handler)); }

 private:
  bool on_;
  std::vector<Handler> handlers_;
};

}  // namespace grelvane
