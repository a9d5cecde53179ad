#include "web/request_origin.h"

#include <QUrl>
#include <optional>

#include "base/ascii_text.h"
#include "web/allowed_hosts.h"
#include "web/http_arrival.h"

namespace grelvane {
namespace {

// "host:port" of an Origin or Referer, the scheme's port when it names none; empty for no address.
std::string hostAndPortOf(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  if (!url.isValid() || url.host().isEmpty()) return "";
  const QString host = url.host().contains(':') ? "[" + url.host() + "]" : url.host();
  return (host + ":" + QString::number(url.port(url.scheme() == "https" ? 443 : 80))).toStdString();
}

}  // namespace

bool fromAnotherSite(const std::string& requestText, const std::string& extraHosts, int32_t boundPort) {
  const std::optional<std::string> site = headerField(requestText, "Sec-Fetch-Site");
  if (site && (ascii::equalsIgnoringCase(*site, "cross-site") || ascii::equalsIgnoringCase(*site, "same-site")))
    return true;
  for (const char* name : {"Origin", "Referer"}) {
    const std::optional<std::string> address = headerField(requestText, name);
    // The pages' own forms send "null": they ask for no referrer.
    if (address && *address != "null" && !hostAllowed(hostAndPortOf(*address), extraHosts, boundPort)) return true;
  }
  return false;
}

HttpAnswer crossSiteRefusal() {
  HttpAnswer answer = HttpAnswer::html(
      "<!DOCTYPE html><html><head><title>Forbidden</title></head><body><h1>Forbidden</h1>"
      "<p>This request came from another site's page. Grelvane takes it only from its own pages.</p></body></html>");
  answer.status = "403 Forbidden";
  return answer;
}

}  // namespace grelvane
