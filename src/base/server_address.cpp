#include "base/server_address.h"

#include <QHostAddress>
#include <QUrl>
#include <algorithm>

#include "base/ascii_text.h"

namespace grelvane {

std::optional<ServerAddress> parseServerAddress(const std::string& setting, uint16_t defaultPort) {
  const QString text = QString::fromStdString(setting).trimmed();
  // Qt reads a host name only up to a NUL: a setting with control characters is not what it shows.
  const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
  if (text.isEmpty() || std::any_of(text.begin(), text.end(), control)) return std::nullopt;
  // A bare IPv6 address has colons but no port.
  if (QHostAddress address; address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol)
    return ServerAddress{text.toStdString(), defaultPort};
  const QUrl url("//" + text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
      url.hasQuery() || url.hasFragment() || url.port() == 0)
    return std::nullopt;
  return ServerAddress{url.host().toStdString(), static_cast<uint16_t>(url.port(defaultPort))};
}

bool sameServer(const std::string& a, const std::string& b, uint16_t defaultPort) {
  if (a == b) return true;
  const auto parsedA = parseServerAddress(a, defaultPort), parsedB = parseServerAddress(b, defaultPort);
  return parsedA && parsedB && parsedA->port == parsedB->port &&
         ascii::equalsIgnoringCase(parsedA->host, parsedB->host);
}

}  // namespace grelvane
