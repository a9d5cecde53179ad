/*
 * Writes a message in full to standard error, then to the event log without its title.
 */
#include "app/logging_notice.h"

#include <cstdio>

#include "base/event_log.h"

namespace grelvane {

void LoggingNotice::messageBox(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  // Line breaks become spaces, so the message stays one log line.
  std::string oneLine = text;
  for (char& c : oneLine)
    if (c == '\r' || c == '\n') c = ' ';
  log_.LogWindowAdd("Message: " + oneLine);
}

}  // namespace grelvane
