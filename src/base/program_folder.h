#pragma once

#include <string>

namespace grelvane {

// The folder that holds the executable and all of the user's state. Paths use "/".
struct ProgramFolder {
  std::string root;  // no trailing "/"

  std::string dataDir() const { return root + "/data"; }
  std::string spamDir() const { return root + "/spam"; }
  std::string dataFile(const std::string& name) const { return dataDir() + "/" + name; }
  std::string spamFile(const std::string& name) const { return spamDir() + "/" + name; }
  std::string logFile() const { return root + "/Grelvane.log"; }
};

}  // namespace grelvane
