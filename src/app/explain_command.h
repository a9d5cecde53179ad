#pragma once

#include <iosfwd>
#include <string>

#include "base/program_folder.h"

namespace grelvane {

// grelvane --explain FILE ("-" for standard input): judges one message file by the program folder's lists,
// restored record and settings and prints the verdict and every rule behind it. Reads nothing else and writes no
// file, so it may run beside a running instance. Returns the exit status: 0 let through, 1 spam, 2 the message or a
// list cannot be read.
int explainCommand(const ProgramFolder& folder, const std::string& file, std::istream& input, std::ostream& out,
                   std::ostream& errors);

}  // namespace grelvane
