#pragma once

#include "platform/user_notice.h"

namespace grelvane {

// Beeps and message boxes on the desktop: the system beep and a box with one OK button, which nothing waits for.
class WidgetNotice : public platform::UserNotice {
 public:
  void beep() override;
  void messageBox(const std::string& title, const std::string& text) override;
  void messageBoxThen(const std::string& title, const std::string& text, std::function<void()> dismissed) override;
};

}  // namespace grelvane
