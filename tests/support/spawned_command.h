#pragma once

#include <string>
#include <vector>

namespace grelvane::testing {

// What a command run to its end gave: its exit code (-1 when it could not be started or did not exit), and what it
// wrote to standard error.
struct CommandOutcome {
  int exitCode = -1;
  std::string errorOutput;
};

// Runs `arguments` (the program, found on PATH, then its arguments) with `input` on its standard input, and waits
// for its end. The test's helpers start commands this way rather than with QProcess: Qt starts its children on the
// parent's memory, and the thread sanitizer then loses sight of the locks of the thread that started one, so that
// every later hand-over of that thread reads as a race.
CommandOutcome runCommand(const std::vector<std::string>& arguments, const std::string& input = {});

}  // namespace grelvane::testing
