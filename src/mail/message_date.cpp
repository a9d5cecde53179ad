#include "mail/message_date.h"

#include "app/time_text.h"

namespace grelvane {

std::string formatMessageDate(std::optional<int64_t> secondsSinceEpoch) {
  if (!secondsSinceEpoch) return {};
  return twelveHourText(static_cast<std::time_t>(*secondsSinceEpoch), true, "").value_or("");
}

}  // namespace grelvane
