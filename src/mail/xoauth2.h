#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// SASL XOAUTH2, the log-on with an OAuth2 access token that POP3 and SMTP servers of the big mail providers take
// in place of a password. The exchange is the same over both protocols; each session only says how one line
// goes out and what its answer means.
namespace grelvane {

// Why a log-on with a token stopped before the token went out, for the "**" line.
inline constexpr std::string_view kTokenNeedsTls = "the server offers no TLS, so the access token was not sent";
inline constexpr std::string_view kNoXoauth2 = "the server offers no XOAUTH2 log-on, so the access token was not sent";

// The client's response, base64 of "user=<account>^Aauth=Bearer <token>^A^A"; none when the token is empty or
// either text holds a control character, which could forge the separators.
std::optional<std::string> xoauth2Response(std::string_view account, std::string_view token);

// The "status" of the JSON error that a server sends, base64, as its challenge after refusing a token; empty when
// the challenge holds none that is a short plain word (a server's text never takes the token into the log).
std::string xoauth2ErrorStatus(std::string_view challenge);

// One answer of the server during the exchange.
struct SaslReply {
  enum Kind { Accepted, Refused, Challenge, Broken } kind = Broken;
  std::string text;  // a challenge's data; for a refusal the reply code, where the protocol has one
};
// Sends one line (the session adds CR LF) and reads the server's answer.
using SaslExchange = std::function<SaslReply(const std::string& line)>;

struct Xoauth2Outcome {
  bool loggedOn = false;
  // Why the server refused, for the "**" line. Empty when not logged on means the line broke or the peer spoke
  // no SASL: the session must not be trusted any further.
  std::string problem;
  // The token went out and the server refused it: a token its issuer may still count as live is dead here.
  bool tokenRefused = false;
};

// What a session knows of its line before the exchange.
struct Xoauth2Line {
  bool encrypted = false;
  bool offersXoauth2 = false;  // as read after TLS, so that a man in the middle cannot add it
  std::size_t longestCommand = 0;  // octets, CR LF included
  std::string_view command = "AUTH";  // the protocol's command word: AUTH, or IMAP's AUTHENTICATE
};

// AUTH XOAUTH2 (or the line's command) with the response, only over TLS to a server that offers it: as an initial
// response when the command stays within the longest command, else after the server's first challenge. An error
// challenge gets the empty response that the server waits for before it refuses.
Xoauth2Outcome xoauth2Exchange(const Xoauth2Line& line, const std::string& response, const SaslExchange& exchange);

}  // namespace grelvane
