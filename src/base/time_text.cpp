#include "base/time_text.h"

#include <cstdint>
#include <cstdio>

namespace grelvane {

std::optional<std::string> twelveHourText(std::time_t when, bool fourDigitYear, const char* gapBeforeDesignator) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return std::nullopt;
  // tm_year + 1900 overflows an int near year two billion; a year outside 0..9999 has no text of four digits.
  const int64_t fullYear = int64_t{local.tm_year} + 1900;
  if (fullYear < 0 || fullYear > 9999) return std::nullopt;
  const int year = static_cast<int>(fourDigitYear ? fullYear : fullYear % 100);
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, fourDigitYear ? "%02d-%02d-%04d %02d:%02d%s%s" : "%02d-%02d-%02d %02d:%02d%s%s",
                local.tm_mon + 1, local.tm_mday, year, hour, local.tm_min, gapBeforeDesignator,
                local.tm_hour < 12 ? "AM" : "PM");
  return text;
}

}  // namespace grelvane
