#pragma once

#include <string>
#include <string_view>

namespace grelvane {

// A log message as it may be shown and stored: text from outside (a message's sender or subject, a request, a
// server's answer) must not start a line of its own in the log file or steer the terminal that shows it. Control
// characters (C0, DEL, C1), bidi overrides, embeddings, isolates and marks, and bytes that are no UTF-8 each become
// U+FFFD; a message longer than kLongestLogMessage characters is cut there and ends in "...".
std::string logSafeText(std::string_view message);

inline constexpr std::size_t kLongestLogMessage = 1000;

}  // namespace grelvane
