#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user_notice.h"

namespace grelvane::testing {

// Stands in for the user while installed: records each beep and message box in order ("beep" or the box's text)
// and answers every box with OK at once, after running `onBox` (to look at the program while the box is up).
class RecordingNotice : public platform::UserNotice {
 public:
  RecordingNotice() { platform::setUserNotice(this); }
  ~RecordingNotice() override { platform::setUserNotice(nullptr); }

  void beep() override { events.push_back("beep"); }
  void messageBox(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    events.push_back(text);
    if (onBox) onBox(text);
  }

  std::vector<std::string> events;
  std::vector<std::string> titles;
  std::function<void(const std::string& text)> onBox;
};

}  // namespace grelvane::testing
