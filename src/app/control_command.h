#pragma once

#include <string>
#include <vector>

namespace grelvane {

// `grelvane --status | --filter-now | --stop`: hands the command to the instance that runs from the program
// folder, prints its answer and returns the exit code; never starts an instance. 1, with one line on standard
// error, when no instance runs; 2, with the usage on standard error, when the option is unknown.
int controlCommandRun(const std::vector<std::string>& arguments, const std::string& programFolder);

}  // namespace grelvane
