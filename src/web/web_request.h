#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/form_field.h"

namespace grelvane {

// The method of a request (Get or Post: the listener takes no other), or what a route takes.
enum class Method { Get, Post, Any };

// A request as a route handler receives it.
struct WebRequest {
  std::string path;         // normalised: no leading "/", the query part kept ("displayinbox.htm?s=...&msg=15")
  std::string text;         // the whole request: request line, headers, blank line, body
  std::string peerAddress;  // as the socket reports it ("127.0.0.1", "::1", ...)
  bool fromLoopback = false;
  Method method = Method::Get;
  // The one parse of the request's fields: those of the path's query part, then those of a url-encoded body, in
  // the order sent. Header lines hold none.
  std::vector<FormField> fields;
  std::size_t queryFieldCount = 0;  // the first ones of `fields`, from the query

  // The value of the first field of that name, letter case ignored; empty when there is none.
  std::string field(const std::string& name) const;
  bool hasField(const std::string& name) const;
  // The value of the query's first field; empty without one.
  std::string firstQueryValue() const;
};

// The loopback redirect of a browser sign-in; it carries the provider's one-time code in its query.
inline constexpr const char* kOAuth2CallbackRoute = "oauth2/callback";

// The path as the log shows it: the queries of the log-in and the set-up (a password) and of the sign-in callback
// (the code) left out, "?s=" or "&s=" with its session id taken out and any other session id masked.
std::string pathForTheLog(const std::string& path);

// The request of the path and text: the path normalised ("/" is "index.htm"), the fields parsed.
WebRequest webRequestMake(const std::string& requestPath, std::string requestText, std::string peerAddress,
                          bool fromLoopback);

}  // namespace grelvane
