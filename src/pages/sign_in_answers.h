#pragma once

#include <string>

#include "web/http_answer.h"

namespace grelvane {

// Sends the browser on to the provider's sign-in page; the address stays inside the script's string whatever it
// holds.
HttpAnswer signInRedirect(const std::string& address);

// The page the provider's redirect lands on: signed in, or why not, and a link back to `backAddress` when there
// is one. The texts are escaped.
HttpAnswer signInCallbackPage(bool signedIn, const std::string& text, const std::string& backAddress);

}  // namespace grelvane
