/*
 * Logs on with an access token in three steps: one function packs account and token into the
 * response, one drives the exchange through a callback that sends a line and returns the answer,
 * and one draws a short status from the server's error challenge. The exchange keeps no state
 * between calls.
 */
#include "mail/xoauth2.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>


namespace grelvane {
namespace {

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, a signed char would make the bytes of UTF-8 letters negative and so pass
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool isPlainWord(std::string_view text) {
  constexpr std::size_t kLongest = 32;
  // "invalid_token" passes; "bad token" fails on its space.
  return !text.empty() && text.size() <= kLongest && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// "the server refused the access token (reply 535, error status invalid_token)", each detail where there is one.
std::string refusal(std::string_view what, const std::string& code, const std::string& status) {
  std::string details = code.empty() ? "" : "reply " + code;
  if (!status.empty()) details += (details.empty() ? "" : ", ") + ("error status " + status);
  return "the server refused " + std::string(what) + (details.empty() ? "" : " (" + details + ")");
}

}  // namespace

std::optional<std::string> xoauth2Response(std::string_view account, std::string_view token) {
  if (token.empty() || hasControlCharacter(account) || hasControlCharacter(token)) return std::nullopt;
  // The literals are split because a hex escape takes every hex digit after it: "\x01auth" would
  // swallow the "a".
  const std::string text = "user=" + std::string(account) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01";
  return QByteArray::fromStdString(text).toBase64().toStdString();
}

std::string xoauth2ErrorStatus(std::string_view challenge) {
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray(challenge.data(), static_cast<qsizetype>(challenge.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  // Text that is no JSON object yields an undefined value here, which ends as an empty status.
  const QJsonValue status = QJsonDocument::fromJson(*decoded).object().value("status");
  // The status may be a number or a string: 401 and "401" both give "401".
  const std::string text =
      status.isDouble() ? std::to_string(status.toInteger()) : status.toString().toStdString();
  return isPlainWord(text) ? text : std::string();
}

Xoauth2Outcome xoauth2Exchange(const Xoauth2Line& line, const std::string& response, const SaslExchange& exchange) {
  if (!line.encrypted) return {false, std::string(kTokenNeedsTls)};
  if (!line.offersXoauth2) return {false, std::string(kNoXoauth2)};
  const std::string command = std::string(line.command) + " XOAUTH2";
  const std::string withResponse = command + " " + response;
  // The 2 stands for CR LF. With AUTH and a limit of 512, a response of up to 497 characters goes
  // out at once: 12 + 1 + 497 + 2.
  const bool initialResponse = withResponse.size() + 2 <= line.longestCommand;
  SaslReply reply = exchange(initialResponse ? withResponse : command);
  if (!initialResponse) {
    // The token has not been sent yet, so tokenRefused stays false.
    if (reply.kind == SaslReply::Refused) return {false, refusal(command, reply.text, {})};
    if (reply.kind != SaslReply::Challenge) return {};
    reply = exchange(response);
  }
  std::string status;
  if (reply.kind == SaslReply::Challenge) {
    status = xoauth2ErrorStatus(reply.text);
    reply = exchange("");
  }
  if (reply.kind == SaslReply::Accepted) return {true, {}};
  if (reply.kind == SaslReply::Refused) return {false, refusal("the access token", reply.text, status), true};
  // A broken line, or a second challenge after the empty answer, ends without a problem text.
  return {};
}

}  // namespace grelvane
