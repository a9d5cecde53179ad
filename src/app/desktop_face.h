#pragma once

#include <string>

namespace grelvane {

// What start-up and the closing path ask of the window and its notification-area icon. The main window
// implements it; a headless run uses the default, which shows nothing.
class DesktopFace {
 public:
  virtual ~DesktopFace() = default;
  virtual void setMinimized() {}
  virtual void showWindow() {}
  virtual void addTrayIcon() {}
  virtual void removeTrayIcon() {}
  virtual void setTitle(const std::string& /*title*/) {}
  virtual void setTrayTip(const std::string& /*tip*/) {}
  // What the status line says of the filter runs: the progress of the one under way, or how the last one ended.
  virtual void setRunStatus(const std::string& /*status*/) {}
  // "Watching INBOX" while the IMAP watch is up; empty otherwise.
  virtual void setWatchStatus(const std::string& /*status*/) {}
};

}  // namespace grelvane
