#include "pages/message_view.h"

#include <algorithm>

#include "base/ascii_text.h"
#include "filter/filter_lists.h"
#include "mail/message_date.h"
#include "mail/spambox.h"
#include "pages/box_page.h"
#include "platform/user_notice.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

const char kMissingMessage[] = "Requested email does not exist!";

// The srcdoc document inherits the page's policy, which lets the page show this server's icon; its own policy
// comes first, before anything of the message, and takes even that away. A link of the message aims at a new
// window, which the sandbox does not open: a click loads nothing, and the frame keeps the message.
const char kMessagePolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data:\">\r\n<meta name=\"referrer\" content=\"no-referrer\">\r\n<base target=\"_blank\">\r\n";
// A text message gets the interface's type; an HTML message brings its own look.
const char kTextStyle[] =
    "<style>body{margin:.75rem;font:15px/1.5 system-ui,sans-serif;overflow-wrap:anywhere}</style>\r\n";

HttpAnswer missingMessagePage(EventLog& log) {
  platform::beep();
  log.LogWindowAdd(std::string("**") + kMissingMessage);
  return HttpAnswer::html(errorPageBuild(kMissingMessage));
}

// Every line ended by CR LF, a last line without its end included.
std::string withCrLfLines(const std::string& text) {
  std::string joined;
  for (const std::string& line : splitListLines(text)) joined += line + "\r\n";
  return joined;
}

// A listing that fails counts as not listing the UIDL.
bool listsUidl(MailClient& client, const std::string& uidl) {
  const auto uidls = client.listUidls();
  return uidls && std::any_of(uidls->begin(), uidls->end(),
                              [&](const std::string& item) { return ascii::equalsIgnoringCase(item, uidl); });
}

// How the two views differ: which box, which verdict button, where the forms go.
struct ViewKind {
  const char* box;         // "SpamBox"
  const char* boxPage;     // "displayspambox.htm"
  const char* batchRoute;  // "deleterestore.cgi"
  const VerdictButton& verdict;
};

const ViewKind kSpamView{"SpamBox", "displayspambox.htm", "deleterestore.cgi", kNotSpamButton};
const ViewKind kInboxView{"Inbox", "displayinbox.htm", "delete.cgi", kSpamButton};

// The message of a view: its key in the row tables and the value its verdict button sends.
struct ViewedMessage {
  const MailMessage& message;
  std::string key;           // the UIDL, or the SpamBox name
  std::string verdictValue;  // the UIDL, or the spam file's name
};

std::string hiddenField(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + markup::attribute(value) + "\">";
}

std::string postForm(const std::string& action, const std::string& fields, const std::string& button) {
  return "<form method=\"post\" action=\"" + action + "\">" + fields + hiddenField("END", "1") + button + "</form>\r\n";
}

// Delete goes through the box's batch with the row that showed the message; a message no page showed has none.
std::string deleteForm(const ViewKind& kind, const ViewedMessage& viewed, const MessageViewPlace& place) {
  const auto row = place.rows.rowOf(viewed.key);
  if (!row) return "";
  const std::string box = std::string(deletePrefix) + std::to_string(*row);
  return postForm(std::string(kind.batchRoute) + "?s=" + place.frame.sessionId,
                  hiddenField("SUBMIT3", "DELETE") + hiddenField(box, markup::queryValue(viewed.key)),
                  "<button type=\"submit\" class=\"danger\">Delete</button>");
}

std::string viewButtons(const ViewKind& kind, const ViewedMessage& viewed, const MessageViewPlace& place) {
  const std::string session = "?s=" + place.frame.sessionId;
  const VerdictButton& button = kind.verdict;
  const std::string verdict =
      postForm(std::string(button.route) + session, hiddenField(button.field, viewed.verdictValue),
               "<button type=\"submit\" class=\"" + std::string(button.buttonClass) + "\">" + button.label +
                   "</button>");
  return "<div class=\"actions view-actions\">\r\n" + verdict + deleteForm(kind, viewed, place) +
         "<a class=\"back\" href=\"" + kind.boxPage + session + "\">Back to the " + kind.box + "</a>\r\n</div>\r\n";
}

std::string headerField(const char* name, const std::string& text) {
  return "<dt>" + std::string(name) + "</dt><dd>" + (text.empty() ? "&lt;none&gt;" : markup::text(text)) + "</dd>\r\n";
}

std::string viewHead(const ViewKind& kind, const ViewedMessage& viewed, const MessageViewPlace& place) {
  const MailMessage& message = viewed.message;
  const std::string verdict = place.verdict ? place.verdict(message) : std::string();
  return "<section class=\"panel view-head\">\r\n" +
         (verdict.empty() ? "" : "<p class=\"verdict\">" + markup::text(verdict) + "</p>\r\n") +
         "<dl class=\"fields\">\r\n" + headerField("From", message.from) + headerField("To", message.to) +
         headerField("Date", formatMessageDate(message.date)) + headerField("Subject", message.subject) + "</dl>\r\n" +
         viewButtons(kind, viewed, place) + "</section>\r\n";
}

HttpAnswer viewOf(const ViewKind& kind, const ViewedMessage& viewed, const MessageViewPlace& place) {
  const std::string subject = viewed.message.subject.empty() ? "(no subject)" : viewed.message.subject;
  const std::string frame =
      "<iframe class=\"message\" sandbox=\"\" referrerpolicy=\"no-referrer\" title=\"The message\" srcdoc=\"" +
      sandboxedMessage(viewed.message) + "\"></iframe>\r\n";
  const std::string description = "<b>" + std::string(kind.box) + "</b>&nbsp;&nbsp;" + markup::text(subject);
  std::string page = pageFrameBuild(place.frame, "message.htm", description, [&](std::string& built) {
    markerReplace(built, "<!--SSVIEWTITLE-->", markup::text(subject));
    markerReplace(built, "<!--SSMESSAGE-->", viewHead(kind, viewed, place) + frame);
  });
  if (page.empty()) return HttpAnswer::html(errorPageBuild("The template data/message.htm is missing."));
  return messageViewAnswer(std::move(page));
}

}  // namespace

std::string messageViewContent(const MailMessage& message) {
  if (message.hasHtmlBody) return urlDecode(message.htmlBody);
  return markup::text(urlDecode(withCrLfLines(message.hasTextBody ? message.textBody : message.fallbackText)));
}

std::string sandboxedMessage(const MailMessage& message) {
  return markup::attribute(kMessagePolicy + std::string(message.hasHtmlBody ? "" : kTextStyle) +
                           messageViewContent(message));
}

InboxMessage inboxMessageFetch(MailClient& client, const std::string& uidl) {
  if (!client.popLogon()) return {false, std::nullopt, client.mailProtocol()};
  return InboxMessage{true, listsUidl(client, uidl) ? client.fetchMessage(uidl) : std::nullopt, client.mailProtocol()};
}

HttpAnswer emailPage(const InboxMessage& fetched, EventLog& log, const MessageViewPlace& place) {
  if (!fetched.loggedOn) {
    platform::beep();
    return HttpAnswer::html(mailLogonFailurePage(log, fetched.protocol));
  }
  if (!fetched.message) return missingMessagePage(log);
  const MailMessage& message = *fetched.message;
  return viewOf(kInboxView, ViewedMessage{message, message.uidl, message.uidl}, place);
}

HttpAnswer spamPage(const std::string& spamDir, EventLog& log, const std::string& fileName,
                    const MessageViewPlace& place) {
  const auto spamFile = spamFileOfRequest(spamDir, fileName);
  if (!spamFile) return missingMessagePage(log);
  const auto message = MailClient::parseStoredText(withCrLfLines(fileReadAll(spamDir + "/" + *spamFile)));
  if (!message) return missingMessagePage(log);
  return viewOf(kSpamView, ViewedMessage{*message, spamNameOf(*spamFile), *spamFile}, place);
}

HttpAnswer messageViewAnswer(std::string page) {
  HttpAnswer answer = HttpAnswer::html(std::move(page));
  answer.extraHeaders.emplace_back("Content-Security-Policy",
                                   "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                                   "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  return answer;
}

}  // namespace grelvane
