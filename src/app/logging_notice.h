#pragma once

#include "platform/user_notice.h"

namespace grelvane {

class EventLog;

// Where no display can be opened: message boxes go to standard error and to the event log; a beep is silent.
class LoggingNotice : public platform::UserNotice {
 public:
  explicit LoggingNotice(EventLog& log) : log_(log) {}
  void beep() override {}
  void messageBox(const std::string& title, const std::string& text) override;

 private:
  EventLog& log_;
};

}  // namespace grelvane
