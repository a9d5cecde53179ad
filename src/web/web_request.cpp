#include "web/web_request.h"

#include "base/ascii_text.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

void appendFields(const std::string& encoded, std::vector<FormField>& fields) {
  std::size_t start = 0;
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

std::string WebRequest::firstQueryValue() const { return queryFieldCount > 0 ? fields.front().value : ""; }

std::string pathForTheLog(const std::string& path) {
  if (!ascii::startsWithIgnoringCase(path, kOAuth2CallbackRoute)) return path;
  return path.substr(0, path.find('?'));
}

WebRequest webRequestMake(const std::string& requestPath, std::string requestText, std::string peerAddress,
                          bool fromLoopback) {
  WebRequest request{normalisedPath(requestPath), std::move(requestText), std::move(peerAddress), fromLoopback, {}};
  appendFields(queryPart(request.path), request.fields);
  request.queryFieldCount = request.fields.size();
  if (request.text.starts_with("POST ")) appendFields(requestBody(request.text), request.fields);
  return request;
}

}  // namespace grelvane
