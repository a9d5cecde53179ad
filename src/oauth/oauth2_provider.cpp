/*
 * Turns the sign-in settings into the set of addresses and the scope for one provider. A built-in
 * name is looked up in a fixed table, while "custom" takes the user's own addresses, each checked
 * and normalised by oauth2EndpointAllowed. An empty result covers no provider, an unknown name and
 * an unusable custom set alike.
 */
#include "oauth/oauth2_provider.h"

#include <QHostAddress>
#include <QUrl>

#include "base/ascii_text.h"

namespace grelvane {
namespace {

// The table fills the endpoints by position, so the order of their members matters: authorization,
// token, device, scope.
struct BuiltInProvider {
  const char* name;
  OAuth2Endpoints endpoints;
};

// The scopes ask for POP3 and SMTP and for a refresh token. Google grants a refresh token through the query of
// its authorization address instead of a scope, and offers no device sign-in for mail.
const BuiltInProvider kBuiltInProviders[] = {
    {"microsoft",
     {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
      "https://login.microsoftonline.com/common/oauth2/v2.0/token",
      "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
      "https://outlook.office.com/POP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access"}},
    {"google",
     {"https://accounts.google.com/o/oauth2/v2/auth?access_type=offline&prompt=consent",
      "https://oauth2.googleapis.com/token", "", "https://mail.google.com/"}},
};

bool isLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// An endpoint left empty is allowed to stay empty; one that is given must pass.
bool optionalEndpoint(const std::string& text, std::string& endpoint) {
  const std::string trimmed(ascii::trimBlanks(text));
  if (trimmed.empty()) {
    endpoint.clear();
    return true;
  }
  // The normalised form is stored, not the text as typed; a rejected address leaves the endpoint
  // untouched.
  const auto allowed = oauth2EndpointAllowed(trimmed);
  if (allowed) endpoint = *allowed;
  return allowed.has_value();
}

std::optional<OAuth2Endpoints> customEndpoints(const Settings& settings) {
  OAuth2Endpoints endpoints;
  endpoints.scope = std::string(ascii::trimBlanks(settings.OAUTH2_SCOPE));
  // A blank address passes optionalEndpoint, so the required token address needs its own test for
  // empty.
  if (!optionalEndpoint(settings.OAUTH2_TOKEN_URL, endpoints.tokenUrl) || endpoints.tokenUrl.empty()) return {};
  if (!optionalEndpoint(settings.OAUTH2_AUTHORIZE_URL, endpoints.authorizeUrl)) return {};
  if (!optionalEndpoint(settings.OAUTH2_DEVICE_URL, endpoints.deviceUrl)) return {};
  // One way to sign in is enough: a device address alone will do, a token address alone will not.
  if (endpoints.authorizeUrl.empty() && endpoints.deviceUrl.empty()) return {};
  return endpoints;
}

}  // namespace

std::optional<OAuth2Endpoints> oauth2EndpointsFor(const Settings& settings) {
  const std::string provider = oauth2ProviderValue(settings.OAUTH2_PROVIDER);
  if (provider == "custom") return customEndpoints(settings);
  for (const BuiltInProvider& builtIn : kBuiltInProviders)
    if (provider == builtIn.name) return builtIn.endpoints;
  return {};
}

// Tells only that a provider is set; with "custom" and no token address this is true while
// oauth2EndpointsFor gives nothing.
bool oauth2Configured(const Settings& settings) { return !oauth2ProviderValue(settings.OAUTH2_PROVIDER).empty(); }

std::optional<std::string> oauth2EndpointAllowed(const std::string& url) {
  // Strict mode rejects a malformed address instead of repairing it.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return {};
  const bool allowed = parsed.scheme() == "https" || (parsed.scheme() == "http" && isLoopbackHost(parsed.host()));
  if (!allowed) return {};
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace grelvane
