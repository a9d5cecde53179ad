#pragma once

#include <string>

namespace grelvane::platform {

// Beeps and message boxes go through one replaceable sink, so that tests can observe (and answer) them and a
// headless run can send them to standard error.
class UserNotice {
 public:
  virtual ~UserNotice() = default;
  virtual void beep() = 0;
  // A modal message box with an OK button; returns when the user has dismissed it.
  virtual void messageBox(const std::string& title, const std::string& text) = 0;
};

// The sink in use; the default writes to standard error. Passing nullptr restores the default.
void setUserNotice(UserNotice* notice);
UserNotice& userNotice();

// Any thread may beep: a job on a worker beeps through the event loop, which owns the sink and the sound.
void beep();
inline void messageBox(const std::string& title, const std::string& text) { userNotice().messageBox(title, text); }

}  // namespace grelvane::platform
