#pragma once

#include <string>
#include <vector>

namespace grelvane {

// Every option of the grelvane command, one line each: what --help prints, and what a call that names an option
// we do not know gets on standard error.
std::string commandUsage();

// "--home DIR" or "--home=DIR", taken out of the arguments wherever it stands: the instance's own home, for a
// start and for every other option.
struct HomeOption {
  bool named = false;
  std::string folder;
  bool malformed = false;  // no folder after it, or named twice
};
HomeOption homeOptionTake(std::vector<std::string>& arguments);

// "Grelvane <version>", for --version.
std::string versionLine();

}  // namespace grelvane
