#include "pages/sign_in_answers.h"

#include "pages/markup.h"

namespace grelvane {

HttpAnswer signInRedirect(const std::string& address) {
  return redirectAnswer(markup::scriptString(address));
}

HttpAnswer signInCallbackPage(bool signedIn, const std::string& text) {
  const std::string title = signedIn ? "Signed in" : "Sign-in refused";
  return HttpAnswer::html("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Grelvane: " + title +
                          "</title><link rel=\"icon\" href=\"/grelvane.ico\"></head><body><h1>" + title + "</h1><p>" + markup::attribute(text) +
                          "</p><p>You can close this page.</p></body></html>");
}

}  // namespace grelvane
