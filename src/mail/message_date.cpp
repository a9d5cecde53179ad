#include "mail/message_date.h"

#include <ctime>

namespace grelvane {

std::string formatMessageDate(std::optional<int64_t> secondsSinceEpoch) {
  if (!secondsSinceEpoch) return {};
  const auto when = static_cast<std::time_t>(*secondsSinceEpoch);
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[40];
  if (std::strftime(text, sizeof text, "%m-%d-%Y %I:%M%p", &local) == 0) return {};
  return text;
}

}  // namespace grelvane
