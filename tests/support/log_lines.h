#pragma once

#include <string>
#include <vector>

#include "base/event_log.h"

namespace grelvane::testing {

// The messages of the log window's lines, without their "[time] " stamps; from the line that begins at character
// `from` of the window text on (a mark taken as windowText().size() before the lines of interest were logged).
inline std::vector<std::string> loggedMessages(const EventLog& log, std::size_t from = 0) {
  std::vector<std::string> messages;
  const std::string& text = log.windowText();
  std::size_t start = from;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t stamp = line.find("] ");
    messages.push_back(line[0] == '[' && stamp != std::string::npos ? line.substr(stamp + 2) : line);
    start = end + 2;
  }
  return messages;
}

}  // namespace grelvane::testing
