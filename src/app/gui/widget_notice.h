#pragma once

#include "platform/user_notice.h"

namespace grelvane {

// Beeps and message boxes on the desktop: the system beep and a modal box with one OK button, waited for or not.
class WidgetNotice : public platform::UserNotice {
 public:
  void beep() override;
  void messageBox(const std::string& title, const std::string& text) override;
  void messageBoxThen(const std::string& title, const std::string& text, std::function<void()> dismissed) override;
};

}  // namespace grelvane
