/*
 * Builds the texts that --help and --version print; the usage also answers a call that
 * controlCommandRun cannot match to an option.
 */
#include "app/command_line.h"

#include "version.h"

namespace grelvane {

std::string commandUsage() {
  // The list is kept by hand: an option added to kOptions in control_command.cpp needs its own
  // line here too.
  return "Usage: grelvane [OPTION]\n"
         "Without an option, starts Grelvane (a second start from the same program folder ends at once).\n"
         "  --status          whether Grelvane runs, its web address and how the last filter run ended\n"
         "  --filter-now      a filter run now; prints the run's last line when it ends\n"
         "  --stop            ends the running Grelvane (saves its settings); returns once it has ended\n"
         "  --explain FILE    why a message is or would be spam (FILE \"-\" reads standard input)\n"
         "  --version         prints the version\n"
         "  -h, --help        prints this list\n";
}

std::string versionLine() { return std::string("Grelvane ") + kVersionText + "\n"; }

}  // namespace grelvane
