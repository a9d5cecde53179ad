#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace grelvane {

// A message's date as the Inbox and SpamBox lists show it: "mm-dd-yyyy hh:mmAM" (12-hour clock, the designator
// right after the minutes) in local time. Empty text for a message without a readable date.
std::string formatMessageDate(std::optional<int64_t> secondsSinceEpoch);

}  // namespace grelvane
