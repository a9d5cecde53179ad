/*
 * Formats a message's date through twelveHourText(); a failed conversion gives empty text, like a
 * missing date.
 */
#include "mail/message_date.h"

#include "base/time_text.h"

namespace grelvane {

std::string formatMessageDate(std::optional<int64_t> secondsSinceEpoch) {
  if (!secondsSinceEpoch) return {};
  return twelveHourText(static_cast<std::time_t>(*secondsSinceEpoch), true, "").value_or("");
}

}  // namespace grelvane
