#pragma once

#include <string>
#include <utility>
#include <vector>

namespace grelvane {

// One form or query field, decoded completely ("+" and every %XX).
struct FormField {
  std::string name;
  std::string value;
};

// The fields of the path's query part, then those of a url-encoded body, in the order sent.
std::vector<FormField> formFieldsParse(const std::string& path, const std::string& requestText);

// A request as a route handler receives it.
struct WebRequest {
  std::string path;         // normalised: no leading "/", the query part kept ("displayinbox.htm?s=...&msg=15")
  std::string text;         // the whole request: request line, headers, blank line, body
  std::string peerAddress;  // as the socket reports it ("127.0.0.1", "::1", ...)
  bool fromLoopback = false;
  std::vector<FormField> fields;

  // The value of the first field of that name, letter case ignored; empty when there is none.
  std::string field(const std::string& name) const;
  bool hasField(const std::string& name) const;
};

// The loopback redirect of a browser sign-in; it carries the provider's one-time code in its query.
inline constexpr const char* kOAuth2CallbackRoute = "oauth2/callback";

// The path as the log shows it: the callback's query (the code and state) left out.
std::string pathForTheLog(const std::string& path);

// The request of the path and text: the path normalised ("/" is "index.htm"), the fields parsed.
WebRequest webRequestMake(const std::string& requestPath, std::string requestText, std::string peerAddress,
                          bool fromLoopback);

}  // namespace grelvane
