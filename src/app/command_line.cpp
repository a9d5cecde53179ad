/*
 * Holds the usage and version texts and takes the home option out of the argument list.
 * homeOptionTake edits the caller's list in place, so what remains can be read as if the option
 * had never been there.
 */
#include "app/command_line.h"

#include "version.h"

namespace grelvane {

std::string commandUsage() {
  return "Usage: grelvane [--home DIR] [OPTION]\n"
         "Without an option, starts Grelvane (a second start from the same program folder ends at once).\n"
         "  --home DIR        one Grelvane per mailbox: DIR holds this one's settings, lists, SpamBox and log, and\n"
         "                    the options below reach the Grelvane of DIR (made at its first start)\n"
         "  --status          whether Grelvane runs, its web address and how the last filter run ended\n"
         "  --filter-now      a filter run now; prints the run's last line when it ends\n"
         "  --stop            ends the running Grelvane (saves its settings); returns once it has ended\n"
         "  --explain FILE    why a message is or would be spam (FILE \"-\" reads standard input)\n"
         "  --version         prints the version\n"
         "  -h, --help        prints this list\n";
}

HomeOption homeOptionTake(std::vector<std::string>& arguments) {
  static const std::string kInline = "--home=";
  HomeOption home;
  for (auto at = arguments.begin(); at != arguments.end();) {
    const bool inlineFolder = at->rfind(kInline, 0) == 0;
    if (*at != "--home" && !inlineFolder) {
      ++at;
      continue;
    }
    // Malformed when a home was named before, or when the separate form stands last with no folder
    // after it. The early return then leaves this option in the list.
    home.malformed = home.malformed || home.named || (!inlineFolder && at + 1 == arguments.end());
    home.named = true;
    if (home.malformed) return home;
    home.folder = inlineFolder ? at->substr(kInline.size()) : *(at + 1);
    // erase returns the element after the removed ones, so the loop does not advance here:
    // {"--home", "/m", "--status"} becomes {"--status"} and the scan goes on there.
    at = arguments.erase(at, at + (inlineFolder ? 1 : 2));
  }
  // Catches an empty folder, as "--home=" gives.
  home.malformed = home.named && home.folder.empty();
  return home;
}

std::string versionLine() { return std::string("Grelvane ") + kVersionText + "\n"; }

}  // namespace grelvane
