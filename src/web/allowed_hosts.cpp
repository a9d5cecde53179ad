/*
 * Decides whether the host a request names is this machine, and builds the answer for one that is
 * not. The text is split into name and port; a foreign port ends the check, then the name is tried
 * as a loopback address, against the setting, and last against the machine's own names. Those
 * names are gathered anew for every check that gets that far, so nothing here is cached.
 */
#include "web/allowed_hosts.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QStringList>
#include <optional>

namespace grelvane {
namespace {

struct HostAndPort {
  QString name;  // lower case, without brackets or a final dot
  int port = -1;  // -1: none given
};

// "name", "name:port", "[v6]" or "[v6]:port"; none when it is none of these.
std::optional<HostAndPort> hostAndPort(const std::string& text) {
  QString host = QString::fromStdString(text).trimmed().toLower();
  QString port;
  const qsizetype colon = host.lastIndexOf(':');
  if (host.startsWith('[')) {
    const qsizetype close = host.indexOf(']');
    // After the closing bracket the text must end or go on with a colon, so "[::1]x" is refused.
    if (close < 0 || (close + 1 < host.size() && host[close + 1] != ':')) return std::nullopt;
    // The port is cut out before the next line overwrites host: "[::1]:8080" gives "8080" here,
    // then "::1".
    port = close + 1 < host.size() ? host.mid(close + 2) : "";
    host = host.mid(1, close - 1);
  } else if (colon >= 0) {
    port = host.mid(colon + 1);
    host = host.left(colon);
  }
  // A final dot marks a fully qualified name, so "localhost." and "localhost" compare equal.
  if (host.endsWith('.')) host.chop(1);
  bool number = true;
  // "name:" counts as having no port, while "name:80x" fails the conversion and is refused below.
  const int portNumber = port.isEmpty() ? -1 : port.toInt(&number);
  if (host.isEmpty() || !number) return std::nullopt;
  return HostAndPort{host, portNumber};
}

// This machine's names and addresses as they are now: they may change while the program runs.
QStringList machineNames() {
  QStringList names{"localhost"};
  const QString hostName = QHostInfo::localHostName().toLower();
  const QString domain = QHostInfo::localDomainName().toLower();
  names << hostName << hostName.section('.', 0, 0);
  if (!domain.isEmpty()) names << hostName.section('.', 0, 0) + "." + domain;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    QHostAddress plain = address;
    // A link-local address would otherwise print with its interface, as in "fe80::1%eth0", and not
    // match the bare address.
    plain.setScopeId({});
    names << plain.toString().toLower();
  }
  return names;
}

bool extraHost(const QString& name, const std::string& extraHosts) {
  for (const QString& extra : QString::fromStdString(extraHosts).split(',', Qt::SkipEmptyParts)) {
    // An entry that cannot be parsed is skipped, and a port written in the setting has no effect.
    const std::optional<HostAndPort> allowed = hostAndPort(extra.toStdString());
    if (allowed && allowed->name == name) return true;
  }
  return false;
}

}  // namespace

bool hostAllowed(const std::string& host, const std::string& extraHosts, int32_t boundPort) {
  const std::optional<HostAndPort> given = hostAndPort(host);
  // With 8080 bound, "localhost" and "localhost:8080" go on, "localhost:9090" does not.
  if (!given || (given->port != -1 && given->port != boundPort)) return false;
  if (QHostAddress address; address.setAddress(given->name) && address.isLoopback()) return true;
  return extraHost(given->name, extraHosts) || machineNames().contains(given->name);
}

HttpAnswer misdirectedAnswer() {
  HttpAnswer answer = HttpAnswer::html(
      "<!DOCTYPE html><html><head><title>Misdirected Request</title></head><body><h1>Misdirected Request</h1>"
      "<p>Grelvane answers only to the names of this machine. To reach it by another name, add that name to the "
      "setting HTTP_HOSTS.</p></body></html>");
  answer.status = "421 Misdirected Request";
  return answer;
}

}  // namespace grelvane
