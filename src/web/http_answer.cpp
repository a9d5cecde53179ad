/*
 * Builds the short answers that actions send back and turns a finished answer into the bytes for
 * the connection. Redirects, alerts and the step back are all pages holding one script, wrapped by
 * scriptAnswer, so they go out with the default status 200 OK and the browser moves on only by
 * running the script. The page redirects put the session id first in the query and let noteField
 * append the banner.
 */
#include "web/http_answer.h"

#include "web/markup.h"

namespace grelvane {

HttpAnswer scriptAnswer(const std::string& code) {
  return HttpAnswer::html("<script language='Javascript'>" + code + "</script>");
}

HttpAnswer redirectAnswer(const std::string& address) { return scriptAnswer("window.location='" + address + "'"); }

HttpAnswer startPageRedirect() { return redirectAnswer("/"); }

HttpAnswer loginRedirect(const std::string& sessionId) { return redirectAnswer("displaySpambox.htm?s=" + sessionId); }

std::string noteField(const std::string& banner, const std::string& name) {
  // The leading "&" relies on the query having begun with "?s=". With the default name, the banner
  // "2 deleted" gives "&note=2%20deleted".
  return banner.empty() ? "" : "&" + name + "=" + markup::queryValue(banner);
}

HttpAnswer spamboxRedirect(const std::string& sessionId, const std::string& banner) {
  return redirectAnswer("displayspambox.htm?s=" + sessionId + noteField(banner));
}

HttpAnswer inboxRedirect(const std::string& sessionId, const std::string& banner) {
  return redirectAnswer("displayinbox.htm?s=" + sessionId + noteField(banner));
}

HttpAnswer spamboxRedirect(const std::string& sessionId) { return spamboxRedirect(sessionId, ""); }

HttpAnswer inboxRedirect(const std::string& sessionId) { return inboxRedirect(sessionId, ""); }

HttpAnswer listPageRedirect(const std::string& listType, const std::string& sessionId, const std::string& banner) {
  return redirectAnswer("display" + listType + ".htm?s=" + sessionId + noteField(banner));
}

HttpAnswer backAnswer() { return scriptAnswer("history.back()"); }

HttpAnswer alertBackAnswer(const std::string& message) {
  return scriptAnswer("alert('" + message + "');history.back()");
}

std::string alertCalls(const std::vector<std::string>& texts) {
  std::string calls;
  // Each call ends in a semicolon, so another statement can follow directly; an empty list gives
  // an empty string.
  for (const std::string& text : texts) calls += "alert('" + markup::scriptString(text) + "');";
  return calls;
}

std::string httpResponseBytes(const HttpAnswer& answer) {
  // The closing CR LF joins the body before its size is taken, so Content-Length counts it: the
  // body "abc" is announced as 5 bytes.
  const std::string body = answer.body + "\r\n";
  std::string bytes = "HTTP/1.1 " + answer.status + "\r\nContent-Type: " + answer.contentType +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer"
                      "\r\nX-Frame-Options: DENY\r\n";
  for (const auto& [name, value] : answer.extraHeaders) bytes += name + ": " + value + "\r\n";
  return bytes + "\r\n" + body;
}

}  // namespace grelvane
