/*
 * Steers a local OAuth2 test server over plain HTTP and reads its answers into plain C++ types.
 * Calls go through httpRequest(), either as the form posts and GETs that a client or browser would
 * send, or as JSON posts to the /admin/ routes, which throw unless the server answers 200. Nothing
 * about tokens, faults or counters is kept here: the server is asked by client id. The fixture
 * therefore registers a client for each test and resets it afterwards, on top of the mail rig that
 * has to be there first.
 */
#include "support/oauth2_rig.h"

#include <curl/curl.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "base/ascii_text.h"

namespace grelvane::testing {
namespace {

// A long, because curl_easy_setopt takes its value as a variadic argument and reads a long for
// this option. It limits the whole transfer, connecting included.
constexpr long kTimeoutMs = 10000;

// libcurl may hand over one body in several pieces, so each is appended. Returning anything but
// the full byte count would make it abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl calls this once for each header line, without a terminating zero, hence the view with a
// length. "Location: /done" with its CR LF is kept as "/done". Redirects are not followed, so a
// test can look at the target itself.
size_t keepLocation(char* data, size_t size, size_t count, void* target) {
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "location:";
  if (ascii::startsWithIgnoringCase(line, kName))
    *static_cast<std::string*>(target) = std::string(ascii::trimWhitespace(line.substr(kName.size())));
  return size * count;
}

// One request to the server. The address is the rig's own (127.0.0.1), never through a proxy.
HttpAnswer httpRequest(const std::string& url, const std::string* body, const std::string& contentType,
                       const std::string& basicAuth) {
  // The handle is freed on each way out, the throws included. A null body leaves the request a
  // GET; otherwise it is a POST.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  HttpAnswer answer;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // The asterisk switches off proxies for all hosts, including one set through environment
  // variables.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, keepLocation);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.location);
  if (body) {
    // libcurl does not copy the body, so the caller's string has to live until the transfer is
    // done. The size is given so that a zero byte does not cut it short.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  }
  if (!basicAuth.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl.get(), CURLOPT_USERPWD, basicAuth.c_str());
  }
  const CURLcode result = curl_easy_perform(curl.get());
  // libcurl does not copy the header list either, so it may be freed no earlier than this, and it
  // has to go before the throw below.
  curl_slist_free_all(headers);
  // This covers transfers that failed. An HTTP status such as 400 is no libcurl error here and is
  // returned for the caller to judge.
  if (result != CURLE_OK)
    throw std::runtime_error("OAuth2 test server does not answer " + url + ": " + curl_easy_strerror(result));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// Text that is no JSON object gives an empty object, from which members then read as "", 0 or
// false instead of throwing.
QJsonObject jsonObject(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::string jsonText(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Passes on what the test has set and leaves the rest out. Presence is tested, not the value, so a
// lifetime of 0 is sent too. For the client c1 with accessLifetime 5 the result is
// {"accessLifetime":5,"client_id":"c1"}.
QJsonObject settingsJson(const std::string& clientId, const OAuth2ClientSettings& settings) {
  QJsonObject json;
  if (!clientId.empty()) json["client_id"] = QString::fromStdString(clientId);
  if (settings.rotation) json["rotation"] = *settings.rotation;
  // The table points at the optionals, so below *value is the optional and **value its number.
  const std::pair<const char*, const std::optional<int>*> numbers[] = {
      {"accessLifetime", &settings.accessLifetime}, {"codeLifetime", &settings.codeLifetime},
      {"deviceLifetime", &settings.deviceLifetime}, {"deviceInterval", &settings.deviceInterval}};
  for (const auto& [name, value] : numbers)
    if (*value) json[name] = **value;
  return json;
}

// An empty user is left out, so that the selection names the client alone.
QJsonObject selection(const std::string& clientId, const std::string& user) {
  QJsonObject json{{"client_id", QString::fromStdString(clientId)}};
  if (!user.empty()) json["user"] = QString::fromStdString(user);
  return json;
}

std::map<std::string, int> countsOf(const QJsonObject& object) {
  std::map<std::string, int> counts;
  for (auto it = object.begin(); it != object.end(); ++it) counts[it.key().toStdString()] = it.value().toInt();
  return counts;
}

}  // namespace

// Names and values are percent-encoded, so a separator inside a value stays part of it: a = "x y"
// and b = "1&2" give "a=x%20y&b=1%262". A space becomes %20, not a plus sign, which lets
// counters() use the result in a query string.
std::string formEncoded(const FormFields& fields) {
  std::string text;
  for (const auto& [name, value] : fields) {
    if (!text.empty()) text += '&';
    text += QByteArray::fromStdString(name).toPercentEncoding().toStdString() + '=' +
            QByteArray::fromStdString(value).toPercentEncoding().toStdString();
  }
  return text;
}

// Gives an empty text when the member is missing and also when it is no string, such as a number.
std::string jsonMember(const std::string& json, const std::string& name) {
  return jsonObject(json).value(QString::fromStdString(name)).toString().toStdString();
}

std::optional<OAuth2Rig> OAuth2Rig::fromEnvironment(std::string* problem) {
  // When there is no mail rig, this call has already filled in the problem. The env file is read
  // again below because MailRig keeps just the values of its own servers.
  const auto mail = MailRig::fromEnvironment(problem);
  if (!mail) return std::nullopt;
  auto env = readEnvFile(mail->folder() + "/env");
  OAuth2Rig rig;
  rig.url_ = env["GRELVANE_RIG_OAUTH2_URL"];
  rig.introspectionCredentials_ = env["GRELVANE_RIG_OAUTH2_INTROSPECTION"];
  rig.publicClient_ = {env["GRELVANE_RIG_OAUTH2_PUBLIC_CLIENT"], ""};
  rig.confidentialClient_ = {env["GRELVANE_RIG_OAUTH2_CONFIDENTIAL_CLIENT"], env["GRELVANE_RIG_OAUTH2_CLIENT_SECRET"]};
  rig.tlsHost_ = env["GRELVANE_RIG_OAUTH2_TLS_HOST"];
  rig.plainHost_ = env["GRELVANE_RIG_OAUTH2_PLAIN_HOST"];
  rig.popPort_ = std::atoi(env["GRELVANE_RIG_OAUTH2_POP3_PORT"].c_str());
  rig.imapPort_ = std::atoi(env["GRELVANE_RIG_OAUTH2_IMAP_PORT"].c_str());
  rig.plainPopPort_ = std::atoi(env["GRELVANE_RIG_OAUTH2_POP3_PLAIN_PORT"].c_str());
  rig.smtpPort_ = std::atoi(env["GRELVANE_RIG_OAUTH2_SMTP_PORT"].c_str());
  rig.plainSmtpPort_ = std::atoi(env["GRELVANE_RIG_OAUTH2_SMTP_PLAIN_PORT"].c_str());
  // Names missing from the file show up as empty texts or port 0. The address must be plain HTTP
  // on the loopback host, the one kind of server that httpRequest() is meant for.
  if (rig.url_.rfind("http://127.0.0.1:", 0) != 0 || rig.publicClient_.id.empty() || rig.popPort_ == 0 ||
      rig.imapPort_ == 0 ||
      rig.plainPopPort_ == 0 || rig.smtpPort_ == 0 || rig.plainSmtpPort_ == 0 || rig.tlsHost_.empty() ||
      rig.plainHost_.empty()) {
    if (problem) *problem = "the env file of " + mail->folder() + " lacks the OAuth2 servers";
    return std::nullopt;
  }
  return rig;
}

std::string OAuth2Rig::popServer() const { return "127.0.0.1:" + std::to_string(popPort_); }
std::string OAuth2Rig::popsServer() const { return tlsHost_ + ":995"; }
std::string OAuth2Rig::imapServer() const { return "127.0.0.1:" + std::to_string(imapPort_); }
std::string OAuth2Rig::imapsServer() const { return tlsHost_ + ":993"; }
std::string OAuth2Rig::plainPopServer() const { return plainHost_ + ":" + std::to_string(plainPopPort_); }
std::string OAuth2Rig::smtpServer() const { return "127.0.0.1:" + std::to_string(smtpPort_); }
std::string OAuth2Rig::smtpsServer() const { return tlsHost_ + ":465"; }
std::string OAuth2Rig::plainSmtpServer() const { return plainHost_ + ":" + std::to_string(plainSmtpPort_); }

// The text is joined to the server's address as it stands, so it must begin with a slash and have
// its query encoded already. An error status is returned, not thrown.
HttpAnswer OAuth2Rig::get(const std::string& pathAndQuery) const {
  return httpRequest(url_ + pathAndQuery, nullptr, "", "");
}

// The log-on has the form "name:password"; an empty one sends no Authorization header. As with
// get(), the caller judges the status.
HttpAnswer OAuth2Rig::postForm(const std::string& path, const FormFields& fields, const std::string& basicAuth) const {
  const std::string body = formEncoded(fields);
  return httpRequest(url_ + path, &body, "application/x-www-form-urlencoded", basicAuth);
}

// Any status but 200 throws with the server's text, so a set-up step that went wrong stops the
// test there and not at some later check.
std::string OAuth2Rig::adminPost(const std::string& route, const std::string& json) const {
  const HttpAnswer answer = httpRequest(url_ + "/admin/" + route, &json, "application/json", "");
  if (answer.status != 200)
    throw std::runtime_error("OAuth2 test server refuses /admin/" + route + ": " + answer.body);
  return answer.body;
}

// No client id is sent, since the server assigns it and returns it. An answer without a secret
// leaves that field empty.
OAuth2Client OAuth2Rig::registerClient(bool confidential, const OAuth2ClientSettings& settings) const {
  QJsonObject json = settingsJson("", settings);
  json["confidential"] = confidential;
  const std::string answer = adminPost("clients", jsonText(json));
  return {jsonMember(answer, "client_id"), jsonMember(answer, "client_secret")};
}

void OAuth2Rig::configure(const std::string& clientId, const OAuth2ClientSettings& settings) const {
  adminPost("config", jsonText(settingsJson(clientId, settings)));
}

// Gets tokens straight from the admin route, without an authorization or device flow. Members
// missing from the answer become empty texts and a lifetime of 0.
OAuth2Tokens OAuth2Rig::mint(const std::string& user, const std::string& clientId, int accessLifetimeSeconds) const {
  const QJsonObject json{{"user", QString::fromStdString(user)}, {"client_id", QString::fromStdString(clientId)},
                         {"lifetime", accessLifetimeSeconds}};
  const QJsonObject answer = jsonObject(adminPost("mint", jsonText(json)));
  return {answer["access_token"].toString().toStdString(), answer["refresh_token"].toString().toStdString(),
          answer["expires_in"].toInt()};
}

// The result is the number the server reports, or 0 if its answer has none, so a test can check
// that something was really hit.
int OAuth2Rig::expireAccessTokens(const std::string& clientId, const std::string& user) const {
  return jsonObject(adminPost("expire", jsonText(selection(clientId, user))))["expired"].toInt();
}

int OAuth2Rig::revokeAccessToken(const std::string& accessToken) const {
  return revoke(jsonText(QJsonObject{{"access_token", QString::fromStdString(accessToken)}}));
}

int OAuth2Rig::revokeRefreshToken(const std::string& refreshToken) const {
  return revoke(jsonText(QJsonObject{{"refresh_token", QString::fromStdString(refreshToken)}}));
}

int OAuth2Rig::revokeRefreshTokens(const std::string& clientId, const std::string& user) const {
  return revoke(jsonText(selection(clientId, user)));
}

// The three public variants share this route; the members of their JSON say whether one access
// token, one refresh token or those of a client and user are meant. The result is the count the
// server reports.
int OAuth2Rig::revoke(const std::string& json) const {
  return jsonObject(adminPost("revoke", json))["revoked"].toInt();
}

void OAuth2Rig::injectFault(const std::string& clientId, const std::string& endpoint, int status,
                            const std::string& body, int times) const {
  // The body travels as a JSON string, so it may itself be JSON text: its quotes are escaped on
  // the way and restored when the server parses the request.
  const QJsonObject json{{"client_id", QString::fromStdString(clientId)},
                         {"endpoint", QString::fromStdString(endpoint)},
                         {"status", status},
                         {"body", QString::fromStdString(body)},
                         {"times", times}};
  adminPost("fault", jsonText(json));
}

OAuth2Counters OAuth2Rig::counters(const std::string& clientId) const {
  const HttpAnswer answer = get("/admin/counters?" + formEncoded({{"client_id", clientId}}));
  // get() passes on any status, so a refusal has to be caught here, or it would read as counters
  // that are all empty.
  if (answer.status != 200) throw std::runtime_error("OAuth2 test server gives no counters: " + answer.body);
  const QJsonObject json = jsonObject(answer.body);
  OAuth2Counters counters;
  counters.grants = countsOf(json["grants"].toObject());
  counters.endpoints = countsOf(json["endpoints"].toObject());
  counters.errors = countsOf(json["errors"].toObject());
  return counters;
}

void OAuth2Rig::reset(const std::string& clientId) const {
  adminPost("reset", jsonText(QJsonObject{{"client_id", QString::fromStdString(clientId)}}));
}

// An inactive token is a normal answer with status 200 and gives no value, while refused
// credentials throw. An active token without a user name gives an empty text, which differs from
// no value.
std::optional<std::string> OAuth2Rig::introspect(const std::string& accessToken) const {
  const HttpAnswer answer = postForm("/introspect", {{"token", accessToken}}, introspectionCredentials_);
  if (answer.status != 200) throw std::runtime_error("OAuth2 test server refuses introspection: " + answer.body);
  const QJsonObject json = jsonObject(answer.body);
  if (!json["active"].toBool()) return std::nullopt;
  return json["username"].toString().toStdString();
}

// Sends the form in which a user decides on a device code. False stands for any status but 200; a
// server that does not answer throws.
bool OAuth2Rig::answerDeviceCode(const std::string& userCode, bool approve, const std::string& user) const {
  const FormFields fields = {{"user_code", userCode}, {"user", user}, {"decision", approve ? "approve" : "deny"}};
  return postForm("/device/verify", fields).status == 200;
}

void OAuth2RigTest::SetUp() {
  MailRigTest::SetUp();
  // A skip or failure in the base leaves just that function, so it has to be checked here. Without
  // this line a test skipped for want of a rig would go on to the FAIL below and be reported as
  // failed.
  if (IsSkipped() || HasFatalFailure()) return;
  std::string problem;
  oauth2_ = OAuth2Rig::fromEnvironment(&problem);
  // With the mail rig present, missing OAuth2 servers fail the test and do not skip it, even when
  // GRELVANE_REQUIRE_RIG is unset.
  if (!oauth2_) FAIL() << problem;
  client = oauth2_->registerClient();
}

// GoogleTest calls this even after SetUp() skipped or failed, so the rig or the client may be
// missing. The reset comes before the base class cleans up.
void OAuth2RigTest::TearDown() {
  if (oauth2_ && !client.id.empty()) oauth2_->reset(client.id);
  MailRigTest::TearDown();
}

}  // namespace grelvane::testing
