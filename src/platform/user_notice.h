#pragma once

#include <functional>
#include <string>
#include <utility>

namespace grelvane::platform {

// Beeps and message boxes go through one replaceable sink, so that tests can observe (and answer) them and a
// headless run can send them to standard error.
class UserNotice {
 public:
  virtual ~UserNotice() = default;
  virtual void beep() = 0;
  // A message box with an OK button. It may return before the user has read it (the desktop's returns at once:
  // the event loop never waits on a user); what must follow the reading goes through messageBoxThen.
  virtual void messageBox(const std::string& title, const std::string& text) = 0;
  // The same box; `dismissed` runs on the event-loop thread once the user has closed it. A sink whose boxes never
  // wait for a user shows it as messageBox does and runs `dismissed` at once.
  virtual void messageBoxThen(const std::string& title, const std::string& text, std::function<void()> dismissed) {
    messageBox(title, text);
    dismissed();
  }
};

// The sink in use; the default writes to standard error. Passing nullptr restores the default.
void setUserNotice(UserNotice* notice);
UserNotice& userNotice();

// Any thread may beep: a job's beep is queued to the event-loop thread, where the sink lives.
void beep();
inline void messageBox(const std::string& title, const std::string& text) { userNotice().messageBox(title, text); }
inline void messageBoxThen(const std::string& title, const std::string& text, std::function<void()> dismissed) {
  userNotice().messageBoxThen(title, text, std::move(dismissed));
}

}  // namespace grelvane::platform
