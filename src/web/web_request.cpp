/*
 * Builds a WebRequest from the raw text of one request, and prepares paths for the log.
 * webRequestMake normalises the path, then feeds the query and, for a POST, the body through
 * appendFields into one vector. As the query comes first, field finds its value before one of the
 * same name in the body.
 */
#include "web/web_request.h"

#include "base/ascii_text.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

void appendFields(const std::string& encoded, std::vector<FormField>& fields) {
  std::size_t start = 0;
  // The text is split before it is decoded, so a %26 inside a value does not end the field.
  // "a=1&&b=2=3&c" gives a with 1, b with 2=3 and c with an empty value; the empty pair is
  // skipped.
  while (start <= encoded.size()) {
    std::size_t end = encoded.find('&', start);
    if (end == std::string::npos) end = encoded.size();
    const std::string pair = encoded.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (!pair.empty())
      fields.push_back(equals == std::string::npos
                           ? FormField{formDecode(pair), ""}
                           : FormField{formDecode(pair.substr(0, equals)), formDecode(pair.substr(equals + 1))});
    start = end + 1;
  }
}

std::string requestBody(const std::string& requestText) {
  const std::size_t headerEnd = requestText.find("\r\n\r\n");
  return headerEnd == std::string::npos ? "" : requestText.substr(headerEnd + 4);
}

std::string normalisedPath(const std::string& requestPath) {
  if (requestPath == "/") return "index.htm";
  return requestPath.starts_with('/') ? requestPath.substr(1) : requestPath;
}

std::string queryPart(const std::string& path) {
  const std::size_t query = path.find('?');
  return query == std::string::npos ? "" : path.substr(query + 1);
}

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

bool endsWithSessionMarker(const std::string& text) {
  // On a shorter text size() - 3 would wrap round to a huge position and substr would throw.
  if (text.size() < 3) return false;
  const std::string last = text.substr(text.size() - 3);
  return ascii::equalsIgnoringCase(last, "?s=") || ascii::equalsIgnoringCase(last, "&s=");
}

// Each run of 64 or more capital letters could hold a session id: after "?s=" or "&s=" it goes with its marker, as
// the log takes session ids out of its lines, and anywhere else it is masked.
std::string sessionIdsMasked(const std::string& path) {
  constexpr std::size_t kSessionIdLength = 64;
  std::string shown;
  std::size_t at = 0;
  while (at < path.size()) {
    if (!isCapital(path[at])) {
      shown += path[at++];
      continue;
    }
    std::size_t end = at;
    while (end < path.size() && isCapital(path[end])) ++end;
    // With a run of 64 letters after the marker, "box.htm?s=...&msg=15" becomes "box.htm&msg=15":
    // the marker, already copied to shown, is erased again.
    if (end - at < kSessionIdLength) shown.append(path, at, end - at);
    else if (endsWithSessionMarker(shown)) shown.erase(shown.size() - 3);
    else shown += "****";
    at = end;
  }
  return shown;
}

}  // namespace

std::string WebRequest::field(const std::string& name) const {
  for (const FormField& field : fields)
    if (ascii::equalsIgnoringCase(field.name, name)) return field.value;
  return "";
}

bool WebRequest::hasField(const std::string& name) const {
  for (const FormField& field : fields)
    if (ascii::equalsIgnoringCase(field.name, name)) return true;
  return false;
}

// The count is needed: in a POST without a query, fields.front() would be a field of the body.
std::string WebRequest::firstQueryValue() const { return queryFieldCount > 0 ? fields.front().value : ""; }

std::string pathForTheLog(const std::string& path) {
  // Without a "?" find gives npos, and substr keeps the whole path.
  if (ascii::startsWithIgnoringCase(path, kOAuth2CallbackRoute) || ascii::startsWithIgnoringCase(path, "login.cgi") ||
      ascii::startsWithIgnoringCase(path, "setup.cgi"))
    return path.substr(0, path.find('?'));
  return sessionIdsMasked(path);
}

WebRequest webRequestMake(const std::string& requestPath, std::string requestText, std::string peerAddress,
                          bool fromLoopback) {
  WebRequest request{normalisedPath(requestPath), std::move(requestText), std::move(peerAddress), fromLoopback, Method::Get, {}};
  // requestText has been moved from by now, so the method and the body are read from request.text.
  request.method = request.text.starts_with("POST ") ? Method::Post : Method::Get;
  appendFields(queryPart(request.path), request.fields);
  // Taken between the two calls; after the second it would count the body's fields too.
  request.queryFieldCount = request.fields.size();
  if (request.method == Method::Post) appendFields(requestBody(request.text), request.fields);
  return request;
}

}  // namespace grelvane
