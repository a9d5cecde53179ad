#pragma once

#include <string>

namespace grelvane {

// Every option of the grelvane command, one line each: what --help prints, and what a call that names an option
// we do not know gets on standard error.
std::string commandUsage();

// "Grelvane <version>", for --version.
std::string versionLine();

}  // namespace grelvane
