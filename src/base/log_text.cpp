#include "base/log_text.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace grelvane {
namespace {

bool steersTheDisplay(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Most lines are short printable ASCII, which is safe as it stands.
bool plainAscii(std::string_view message) {
  return message.size() <= kLongestLogMessage &&
         std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string logSafeText(std::string_view message) {
  if (plainAscii(message)) return std::string(message);
  // The UTF-8 decoder puts U+FFFD in place of what is no UTF-8.
  const QList<uint> characters = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())).toUcs4();
  QString safe;
  for (qsizetype i = 0; i < characters.size(); ++i) {
    if (static_cast<std::size_t>(i) == kLongestLogMessage) {
      safe += "...";
      break;
    }
    const char32_t c = steersTheDisplay(characters[i]) ? U'\uFFFD' : characters[i];
    safe += QString::fromUcs4(&c, 1);
  }
  return safe.toStdString();
}

}  // namespace grelvane
