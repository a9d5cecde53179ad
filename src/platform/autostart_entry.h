#pragma once

#include <string>

namespace grelvane::platform {

// The desktop's autostart entry "grelvane.desktop" in the user's autostart folder, which starts the program at
// log-in. Its existence is the state of the Autostart switch.
class AutostartEntry {
 public:
  // The user's autostart folder: $XDG_CONFIG_HOME (or ~/.config) + "/autostart".
  static std::string defaultFolder();
  AutostartEntry(std::string programFolder, std::string autostartFolder = defaultFolder());

  // Whether an entry of that name exists, its letter case ignored.
  bool exists() const;
  // Name=Grelvane, Exec=<program folder>/grelvane. False when it cannot be written.
  bool create() const;
  // Removes every entry of that name, whatever its letter case.
  void remove() const;

 private:
  std::string programFolder_;
  std::string folder_;
};

}  // namespace grelvane::platform
