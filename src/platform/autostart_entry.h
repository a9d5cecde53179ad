#pragma once

#include <string>
#include <vector>

namespace grelvane::platform {

// The desktop's autostart entry "grelvane.desktop" in the user's autostart folder, which starts the program at
// log-in. Its existence is the state of the Autostart switch.
class AutostartEntry {
 public:
  // The user's autostart folder: $XDG_CONFIG_HOME (or ~/.config) + "/autostart".
  static std::string defaultFolder();
  AutostartEntry(std::string programFolder, std::string autostartFolder = defaultFolder());
  // The entry of an instance started for a home of its own: "grelvane-<digest of the home>.desktop", which starts
  // `executable --home home`, so that each home has an entry, and an Autostart switch, of its own.
  static AutostartEntry forHome(const std::string& executable, const std::string& home,
                                std::string autostartFolder = defaultFolder());

  // Whether an entry of that name exists, its letter case ignored.
  bool exists() const;
  // Name=Grelvane, Exec=<program folder>/grelvane (or the home's command). False when it cannot be written.
  bool create() const;
  // Removes every entry of that name, whatever its letter case.
  void remove() const;

 private:
  AutostartEntry(std::vector<std::string> command, std::string name, std::string entryName, std::string folder);

  std::vector<std::string> command_;
  std::string name_;
  std::string entryName_;
  std::string folder_;
};

}  // namespace grelvane::platform
