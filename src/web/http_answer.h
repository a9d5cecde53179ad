#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace grelvane {

// What a route gives back: a body and how to label it. The connection adds the status line and the headers every
// answer carries (length, no caching, no referrer, no framing) and the CR LF after the body.
struct HttpAnswer {
  std::string status = "200 OK";
  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> extraHeaders;  // such as the message views' Content-Security-Policy

  static HttpAnswer html(std::string body) { return withType(std::move(body), "text/html; charset=utf-8"); }
  static HttpAnswer withType(std::string body, std::string contentType) {
    HttpAnswer answer;
    answer.body = std::move(body);
    answer.contentType = std::move(contentType);
    return answer;
  }
};

// Where a route hands its answer: called exactly once, on the event-loop thread, possibly after the route returned.
using AnswerSink = std::function<void(HttpAnswer)>;
// The same for the gate as a whole: none when the route ended the program, and nothing is sent.
using Reply = std::function<void(std::optional<HttpAnswer>)>;

// "<script language='Javascript'>" + code + "</script>": the short answers of the actions.
HttpAnswer scriptAnswer(const std::string& code);
// window.location='<address>'
HttpAnswer redirectAnswer(const std::string& address);
HttpAnswer startPageRedirect();
// displaySpambox.htm?s=<id>, the address a login leads to.
HttpAnswer loginRedirect(const std::string& sessionId);
HttpAnswer spamboxRedirect(const std::string& sessionId);
HttpAnswer inboxRedirect(const std::string& sessionId);
// "&<name>=" and the banner percent-encoded, as a redirect carries it to the page; empty without a banner.
std::string noteField(const std::string& banner, const std::string& name = "note");
// The same with the banner of an action: its note field follows the session id.
HttpAnswer spamboxRedirect(const std::string& sessionId, const std::string& banner);
HttpAnswer inboxRedirect(const std::string& sessionId, const std::string& banner);
// display<listType>.htm?s=<id>, and "&note=" with the banner percent-encoded when there is one.
HttpAnswer listPageRedirect(const std::string& listType, const std::string& sessionId,
                            const std::string& banner = "");
HttpAnswer backAnswer();
// alert('<message>');history.back()
HttpAnswer alertBackAnswer(const std::string& message);
// alert('<text>'); for each text in turn, each kept inside its script string whatever it holds: the alerts ahead of
// an answer's window.location.
std::string alertCalls(const std::vector<std::string>& texts);

// The whole answer on the wire: status line, headers, a blank line, the body and CR LF.
std::string httpResponseBytes(const HttpAnswer& answer);

}  // namespace grelvane
