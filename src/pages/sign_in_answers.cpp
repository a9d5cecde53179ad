/*
 * Makes the two answers a browser gets around the sign-in: the redirect to the provider and the
 * page shown on the way back. Each value passed in is escaped for the place where it lands, be it
 * a script string, an attribute or the text of an element.
 */
#include "pages/sign_in_answers.h"

#include "web/markup.h"

namespace grelvane {

HttpAnswer signInRedirect(const std::string& address) {
  return redirectAnswer(markup::scriptString(address));
}

namespace {

// The look of the login page: the callback comes without a session, so without the frame of the other pages.
constexpr const char* kCallbackStyle =
    "<style>*{box-sizing:border-box}"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "font:16px/1.5 system-ui,sans-serif;color:#1d2a30;background:linear-gradient(160deg,#e4eff0,#f4f7f8 60%)}"
    "main{width:min(26rem,100% - 2rem);background:#fff;border:1px solid #d6e0e3;border-radius:8px;"
    "padding:1.5rem 1.75rem;box-shadow:0 6px 24px rgba(23,90,97,.12)}"
    "h1{margin:0 0 1rem;font-size:1.4rem;color:#175a61}#reason::first-letter{text-transform:uppercase}"
    "a{color:#1f6f77;font-weight:600}</style>";

}  // namespace

// The text is expected without its final full stop, which is added here, and the style raises its
// first letter: "access denied" shows as "Access denied."
HttpAnswer signInCallbackPage(bool signedIn, const std::string& text, const std::string& backAddress) {
  // One of two fixed texts, so it enters the page unescaped.
  const std::string title = signedIn ? "Signed in" : "Sign-in refused";
  // With no address to go back to, a closing hint takes the place of the link.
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
