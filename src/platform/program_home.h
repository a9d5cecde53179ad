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

}  // namespace grelvane::platform
