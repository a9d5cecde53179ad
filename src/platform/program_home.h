#pragma once

#include <string>

namespace grelvane::platform {

// Where the program keeps the user's state. An executable in a bin folder whose share/grelvane/data holds the
// shipped templates (a package's /usr/bin) keeps it in the user's data folder, $XDG_DATA_HOME/grelvane or
// ~/.local/share/grelvane, and takes its templates from there; any other executable keeps it in its own folder, as
// the build and scripts/start.sh leave it.
struct ProgramHome {
  std::string folder;
  std::string shippedData;  // the installed templates; empty when the executable's folder is the program folder
};

ProgramHome programHomeFor(const std::string& executableFolder);

// A home named for one instance (one per mailbox), in place of the usual one. Its templates come from the
// executable's: the package's, or else the data/ folder beside the executable.
ProgramHome programHomeFor(const std::string& executableFolder, const std::string& namedHome);

struct NamedHome {
  std::string folder;   // absolute, with every symlink above it resolved, so one home has one control socket
  std::string problem;  // why it cannot be used, for one line; empty when it can
};

// Checks a home named by the user. `make` (a start) makes a missing home, and missing folders above it, first
// (0700). The home itself must then be a real folder of this user that no one else may enter, as the control
// socket's folder, and writable; and it must not be the data or spam folder of another home (the usual one
// included, started or not).
NamedHome namedHomeCheck(const std::string& given, const std::string& usualHome, bool make);

// A short name that differs from home to home, for what each instance keeps outside its home (its control socket,
// its autostart entry).
std::string homeDigest(const std::string& folder);

}  // namespace grelvane::platform
