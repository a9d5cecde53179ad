/*
 * Builds the answers at both ends of a sign-in: the script that sends the browser to the provider,
 * and the page shown when it comes back. That page is complete in itself and uses no template.
 */
#include "pages/sign_in_answers.h"

#include "web/markup.h"

namespace grelvane {

HttpAnswer signInRedirect(const std::string& address, const std::vector<std::string>& alerts) {
  return scriptAnswer(alertCalls(alerts) + "window.location='" + markup::scriptString(address) + "'");
}

namespace {

// The callback comes without a session, so without the frame of the other pages: it has the login page's look.
constexpr const char* kCallbackStyle =
    "<link rel=\"stylesheet\" href=\"/login.css\"><style>#reason::first-letter{text-transform:uppercase}</style>";

}  // namespace

// `text` comes without its final period and may start in lower case: "access denied" is shown as
// "Access denied.", the capital coming from the style. The title needs no escaping, being one of
// two fixed texts.
HttpAnswer signInCallbackPage(bool signedIn, const std::string& text, const std::string& backAddress) {
  const std::string title = signedIn ? "Signed in" : "Sign-in refused";
  const std::string next =
      backAddress.empty() ? "You can close this page."
                          : "<a id=\"back\" href=\"" + markup::attribute(backAddress) + "\">Back to the settings</a>";
  return HttpAnswer::html(
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Grelvane: " + title +
      "</title><link rel=\"icon\" href=\"/grelvane.ico\">" + kCallbackStyle + "</head><body><main><h1>" + title +
      "</h1><p id=\"reason\">" + markup::attribute(text) + ".</p><p>" + next + "</p></main></body></html>");
}

}  // namespace grelvane
