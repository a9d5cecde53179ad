/*
 * Decodes a log message to whole code points, replaces those that could break the line or steer
 * the display, and encodes it as UTF-8 again.
 */
#include "base/log_text.h"

#include <QList>
#include <QString>

namespace grelvane {
namespace {

bool steersTheDisplay(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string logSafeText(std::string_view message) {
  // The UTF-8 decoder puts U+FFFD in place of what is no UTF-8.
  const QList<uint> characters = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())).toUcs4();
  QString safe;
  for (qsizetype i = 0; i < characters.size(); ++i) {
    // The limit counts code points, not bytes; a message of exactly 1000 ends the loop first and
    // gets no dots.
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
