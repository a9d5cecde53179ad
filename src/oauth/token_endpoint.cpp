/*
 * Sends the OAuth 2 form requests of a sign-in and sorts each reply into an outcome. The public
 * calls list their own form fields, the client id and any secret are added to them, and one POST
 * carries them out. A reply with status 200 is read as a grant, and anything else is read for an
 * error code. No state is kept between calls, and each request has its own curl handle. In a
 * device sign-in the authorization request comes first, because the polling sends back the device
 * code that it returned.
 */
#include "oauth/token_endpoint.h"

#include <curl/curl.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "base/ascii_text.h"
#include "oauth/oauth2_provider.h"

namespace grelvane {
namespace {

constexpr std::size_t kAnswerLimit = 1024 * 1024;
// Ten years of 365 days, 315360000 seconds: the upper bound of secondsOf.
constexpr int64_t kLongestLifetime = 10LL * 365 * 24 * 3600;
constexpr const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using FormFields = std::vector<std::pair<const char*, std::string>>;

// `answered` means that the transfer ran to its end, whatever the HTTP status: a 400 is answered
// too. When it is false, `body` may hold a part of an answer and must not be read.
struct HttpReply {
  bool answered = false;
  long status = 0;
  std::string body;
  std::string problem;  // when not answered
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  auto& text = *static_cast<std::string*>(body);
  // Tested before the append, so the body never grows past the limit; one of exactly 1048576 bytes
  // still passes. Returning another number than the bytes offered makes libcurl stop with
  // CURLE_WRITE_ERROR, which postForm turns into its own text.
  if (text.size() + size * count > kAnswerLimit) return 0;  // ends the transfer
  text.append(data, size * count);
  return size * count;
}

// Only the values are percent-encoded, as the names are literals of this code. The fields scope =
// "a b" and client_id = "x" give "scope=a%20b&client_id=x".
std::string formBody(CURL* curl, const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    char* escaped = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
    body += (body.empty() ? "" : "&") + std::string(name) + "=" + (escaped ? escaped : "");
    curl_free(escaped);
  }
  return body;
}

// One form POST, no redirect followed. A plain-http endpoint is on this machine, so no proxy sees what it carries.
HttpReply postForm(const std::string& url, const FormFields& fields, int timeoutMs) {
  HttpReply reply;
  // The request goes to the address that this check hands back, not to `url` itself; without one
  // nothing is sent.
  const auto endpoint = oauth2EndpointAllowed(url);
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!endpoint || !curl) {
    reply.problem = endpoint ? "no HTTP client" : "the endpoint is neither https:// nor on this machine";
    return reply;
  }
  // A prefix test: "https:" does not match, since its fifth character is "s" and not ":".
  const bool plain = endpoint->rfind("http:", 0) == 0;
  const std::string body = formBody(curl.get(), fields);
  curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint->c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  // A 3xx reply thus comes back as it is and ends as failed in notGranted, instead of taking the
  // codes and the secret on to another address.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  // The empty string also overrides a proxy named in the environment variables; leaving the option
  // unset would not.
  if (plain) curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Grelvane");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  // Keeps libcurl from using signals for its timeouts, which would not suit a request made on a
  // worker thread.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer and makes no copy, so `body` must live until the transfer is over.
  // The option also makes the request a POST.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  const CURLcode result = curl_easy_perform(curl.get());
  // The list may be freed only after the transfer, which reads it. The handle still points to it,
  // so it must not perform again.
  curl_slist_free_all(headers);
  reply.answered = result == CURLE_OK;
  if (result == CURLE_WRITE_ERROR) reply.problem = "an answer larger than 1 MiB";
  else if (!reply.answered) reply.problem = curl_easy_strerror(result);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

// A text of the server fit for a log line: visible ASCII only, cut short.
std::string serverText(const QJsonValue& value) {
  std::string text = value.toString().toStdString();
  std::replace_if(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c > 0x7E; }, '?');
  return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

// A token goes into a SASL string and a form: visible ASCII, no blank, nothing that could split either.
bool isTokenText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

// A string may read as NaN, which no clamp bounds.
int64_t secondsOf(const QJsonValue& value) {
  // Takes the number 3600 and the string "3600" alike. A missing value, "abc" and -5 all give 0,
  // and 1e30 gives the longest lifetime. The clamp must come before the cast, because casting a
  // double outside the range of int64_t is undefined.
  bool ok = true;
  const double seconds = value.isString() ? value.toString().toDouble(&ok) : value.toDouble(0);
  if (!ok || std::isnan(seconds)) return 0;
  return static_cast<int64_t>(std::clamp(seconds, 0.0, static_cast<double>(kLongestLifetime)));
}

std::optional<QJsonObject> jsonObjectOf(const std::string& body) {
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
  if (!document.isObject()) return {};
  return document.object();
}

// Matches whole codes only. A code that is not listed counts as failed, so it is worth another try
// and does not end the sign-in.
bool isRefusalForGood(const std::string& error) {
  for (const char* code : {"invalid_grant", "invalid_client", "unauthorized_client", "unsupported_grant_type",
                           "invalid_scope", "access_denied", "expired_token"})
    if (error == code) return true;
  return false;
}

// An answer that is not a grant: the error codes of the token endpoint, or what went wrong on the way.
std::pair<TokenOutcome, std::string> notGranted(const HttpReply& reply, const std::optional<QJsonObject>& json) {
  if (!reply.answered) return {TokenOutcome::failed, "no answer: " + reply.problem};
  const std::string error = json ? serverText(json->value("error")) : "";
  // Only a 400 or 401 is read for an error code; a 500 is failed whatever its body says. Past this
  // test `error` is not empty, which means that `json` holds an object and may be dereferenced
  // below.
  if ((reply.status != 400 && reply.status != 401) || error.empty())
    return {TokenOutcome::failed, "an HTTP " + std::to_string(reply.status) + " answer without an error code"};
  if (error == "authorization_pending") return {TokenOutcome::pending, error};
  if (error == "slow_down") return {TokenOutcome::slowDown, error};
  const std::string description = serverText(json->value("error_description"));
  const std::string reason = description.empty() ? error : error + ": " + description;
  // "invalid_grant" with the description "expired" gives refused and "invalid_grant: expired";
  // "server_error" without one gives failed and the bare code.
  return {isRefusalForGood(error) ? TokenOutcome::refused : TokenOutcome::failed, reason};
}

TokenAnswer grantOf(const QJsonObject& json) {
  // The outcome starts as failed, so the early returns below need to set only a reason.
  TokenAnswer answer;
  const std::string tokenType = json.value("token_type").toString().toStdString();
  // An answer without a token type is accepted, and "bearer" counts as "Bearer".
  if (!tokenType.empty() && !ascii::equalsIgnoringCase(tokenType, "Bearer")) {
    answer.reason = "a grant of token type " + serverText(json.value("token_type")) + " instead of Bearer";
    return answer;
  }
  answer.grant.accessToken = json.value("access_token").toString().toStdString();
  answer.grant.refreshToken = json.value("refresh_token").toString().toStdString();
  answer.grant.expiresInSeconds = secondsOf(json.value("expires_in"));
  // No refresh token is fine, but one with a blank or a control character spoils the whole grant.
  const bool refreshUsable = answer.grant.refreshToken.empty() || isTokenText(answer.grant.refreshToken);
  if (!isTokenText(answer.grant.accessToken) || !refreshUsable) {
    // Clears the tokens already copied, so that a failed answer carries none.
    answer.grant = {};
    answer.reason = "a grant without a usable access or refresh token";
    return answer;
  }
  answer.outcome = TokenOutcome::granted;
  return answer;
}

TokenAnswer tokenAnswerOf(const HttpReply& reply) {
  const auto json = reply.answered ? jsonObjectOf(reply.body) : std::nullopt;
  // Only 200 can be a grant; another 2xx status goes to notGranted and comes out as failed.
  if (reply.answered && reply.status == 200) {
    if (json) return grantOf(*json);
    return {TokenOutcome::failed, {}, "a grant that is not a JSON object"};
  }
  auto [outcome, reason] = notGranted(reply, json);
  return {outcome, {}, reason};
}

FormFields withClient(const TokenClient& client, FormFields fields) {
  fields.emplace_back("client_id", client.clientId);
  if (!client.clientSecret.empty()) fields.emplace_back("client_secret", client.clientSecret);
  return fields;
}

TokenAnswer postForToken(const TokenClient& client, FormFields fields, int timeoutMs) {
  return tokenAnswerOf(postForm(client.tokenUrl, withClient(client, std::move(fields)), timeoutMs));
}

std::optional<DeviceAuthorization> deviceAuthorizationOf(const QJsonObject& json) {
  DeviceAuthorization device;
  device.deviceCode = json.value("device_code").toString().toStdString();
  // The device code above is kept raw, because it must go back to the provider unchanged. The
  // texts for the user are made printable and cut short.
  device.userCode = serverText(json.value("user_code"));
  // Some providers name the address verification_url.
  const QJsonValue uri = json.contains("verification_uri") ? json.value("verification_uri")
                                                           : json.value("verification_url");
  device.verificationUri = serverText(uri);
  device.verificationUriComplete = serverText(json.value("verification_uri_complete"));
  device.expiresInSeconds = secondsOf(json.value("expires_in"));
  // Without an interval the default of 5 seconds stays. One of 0, or one that cannot be read,
  // becomes 1, so that polling never runs without a pause.
  if (json.contains("interval")) device.intervalSeconds = std::max<int64_t>(1, secondsOf(json.value("interval")));
  if (!isTokenText(device.deviceCode) || device.userCode.empty() || device.verificationUri.empty()) return {};
  return device;
}

}  // namespace

std::optional<TokenClient> tokenClientFor(const Settings& settings) {
  const auto endpoints = oauth2EndpointsFor(settings);
  const std::string clientId(ascii::trimBlanks(settings.OAUTH2_CLIENT_ID));
  if (!endpoints || clientId.empty()) return {};
  // The values go in by position and are all strings, so a changed order of the members of
  // TokenClient would compile and send them to the wrong places.
  return TokenClient{endpoints->tokenUrl, endpoints->deviceUrl, endpoints->scope, clientId,
                     std::string(ascii::trimBlanks(settings.OAUTH2_CLIENT_SECRET))};
}

TokenAnswer exchangeAuthorizationCode(const TokenClient& client, const std::string& code,
                                      const std::string& codeVerifier, const std::string& redirectUri,
                                      int timeoutMs) {
  return postForToken(client,
                      {{"grant_type", "authorization_code"}, {"code", code}, {"code_verifier", codeVerifier},
                       {"redirect_uri", redirectUri}},
                      timeoutMs);
}

TokenAnswer refreshAccessToken(const TokenClient& client, const std::string& refreshToken, int timeoutMs) {
  FormFields fields{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}};
  // With no scope set the field is left out rather than sent empty.
  if (!client.scope.empty()) fields.emplace_back("scope", client.scope);
  return postForToken(client, std::move(fields), timeoutMs);
}

DeviceAnswer requestDeviceAuthorization(const TokenClient& client, int timeoutMs) {
  if (client.deviceUrl.empty()) return {TokenOutcome::failed, {}, "the provider offers no device sign-in"};
  FormFields fields;
  if (!client.scope.empty()) fields.emplace_back("scope", client.scope);
  const HttpReply reply = postForm(client.deviceUrl, withClient(client, std::move(fields)), timeoutMs);
  const auto json = reply.answered ? jsonObjectOf(reply.body) : std::nullopt;
  if (reply.answered && reply.status == 200) {
    const auto device = json ? deviceAuthorizationOf(*json) : std::nullopt;
    if (device) return {TokenOutcome::granted, *device, {}};
    return {TokenOutcome::failed, {}, "a device authorization without its codes and address"};
  }
  auto [outcome, reason] = notGranted(reply, json);
  // Pending and slowDown have a meaning only while polling, so here they become failed, and the
  // caller sees just granted, refused or failed.
  const bool settled = outcome == TokenOutcome::refused;
  return {settled ? outcome : TokenOutcome::failed, {}, reason};
}

// Asks once and does not wait. The caller repeats it at the interval of the authorization while
// the outcome is pending, and less often after slowDown.
TokenAnswer pollDeviceToken(const TokenClient& client, const std::string& deviceCode, int timeoutMs) {
  return postForToken(client, {{"grant_type", kDeviceGrant}, {"device_code", deviceCode}}, timeoutMs);
}

}  // namespace grelvane
