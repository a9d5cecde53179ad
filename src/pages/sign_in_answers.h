#pragma once

#include <string>
#include <vector>

#include "web/http_answer.h"

namespace grelvane {

// Sends the browser on to the provider's sign-in page, after the alerts in turn; the address and the alerts stay
// inside the script's strings whatever they hold.
HttpAnswer signInRedirect(const std::string& address, const std::vector<std::string>& alerts);

// The page the provider's redirect lands on: signed in, or why not, and a link back to `backAddress` when there
// is one. The texts are escaped.
HttpAnswer signInCallbackPage(bool signedIn, const std::string& text, const std::string& backAddress);

}  // namespace grelvane
