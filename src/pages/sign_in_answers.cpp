#include "pages/sign_in_answers.h"

#include "pages/markup.h"

namespace grelvane {

HttpAnswer signInRedirect(const std::string& address) {
  return redirectAnswer(markup::scriptString(address));
}

HttpAnswer signInCallbackPage(bool signedIn, const std::string& text, const std::string& backAddress) {
  const std::string title = signedIn ? "Signed in" : "Sign-in refused";
  const std::string next =
      backAddress.empty() ? "You can close this page."
                          : "<a id=\"back\" href=\"" + markup::attribute(backAddress) + "\">Back to the settings</a>";
  return HttpAnswer::html("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Grelvane: " + title +
                          "</title><link rel=\"icon\" href=\"/grelvane.ico\"></head><body><h1>" + title + "</h1><p>" +
                          markup::attribute(text) + "</p><p>" + next + "</p></body></html>");
}

}  // namespace grelvane
