#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace grelvane {

// The program's date and time texts on the 12-hour clock, in local time: "mm-dd-yy hh:mm" (or with a four-digit
// year), then `gapBeforeDesignator` and "AM" or "PM". The designator is written by the program itself, since
// the locale Qt sets from the environment may have none. Empty when the time cannot be converted or its year
// is outside 0 to 9999.
std::optional<std::string> twelveHourText(std::time_t when, bool fourDigitYear, const char* gapBeforeDesignator);

}  // namespace grelvane
