#pragma once

#include <optional>
#include <string>

#include "base/settings.h"

namespace grelvane {

// Where a sign-in and a refresh go, and what they ask for. `authorizeUrl` may carry a query of its own already
// (parameters a provider needs on every authorization request): add to it, do not replace it. An empty
// `deviceUrl` means the provider offers no device sign-in for these scopes.
struct OAuth2Endpoints {
  std::string authorizeUrl, tokenUrl, deviceUrl, scope;
};

// The endpoints of the chosen provider: the built-in ones of "microsoft" and "google", the settings' own for
// "custom". None when no provider is chosen, or when the custom token endpoint is missing, neither a sign-in nor a
// device endpoint is given, or a given endpoint breaks `oauth2EndpointAllowed`.
std::optional<OAuth2Endpoints> oauth2EndpointsFor(const Settings& settings);

// True once a provider is chosen: from then on the mail log-ons use tokens and never a password, even while the
// provider's endpoints are unusable or no one has signed in.
bool oauth2Configured(const Settings& settings);

// An endpoint that a client secret, a code or a token may go to: an https:// address, or an http:// one whose host
// is a loopback address (127.0.0.0/8, ::1) or "localhost". Gives the address in its normalised form (the form to
// use), or none.
std::optional<std::string> oauth2EndpointAllowed(const std::string& url);

}  // namespace grelvane
