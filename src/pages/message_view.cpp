#include "pages/message_view.h"

#include <algorithm>
#include <filesystem>

#include "base/ascii_text.h"
#include "filter/filter_lists.h"
#include "mail/spambox.h"
#include "platform/user_notice.h"
#include "web/page_frame.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

const char kMissingMessage[] = "Requested email does not exist!";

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

bool plainSpamFileName(const std::string& fileName) {
  const bool holdsPathPart = fileName.find_first_of(std::string("/\\:\0", 4)) != std::string::npos ||
                             fileName.find("..") != std::string::npos;
  return !holdsPathPart && isSpamFileName(fileName);
}

bool listsUidl(MailClient& client, const std::string& uidl) {
  const auto uidls = client.listUidls();
  return uidls && std::any_of(uidls->begin(), uidls->end(),
                              [&](const std::string& item) { return ascii::equalsIgnoringCase(item, uidl); });
}

HttpAnswer viewOf(const MailMessage& message, const VerdictText& verdict) {
  return messageViewAnswer((verdict ? verdictBox(message, verdict(message)) : std::string()) +
                           messageViewContent(message));
}

}  // namespace

std::string verdictBox(const MailMessage& message, const std::string& verdict) {
  return "<p style=\"margin:0 0 8px;padding:4px 8px;font:13px sans-serif;background:#f2f2f7;border:1px solid "
         "#c8c8d8\">From: " +
         markup::text(message.from) + "<br>\r\nSubject: " + markup::text(message.subject) + "<br>\r\n" +
         markup::text(verdict) + "</p>\r\n";
}

std::string messageViewContent(const MailMessage& message) {
  if (message.hasHtmlBody) return message.htmlBody;
  return markup::text(withCrLfLines(message.hasTextBody ? message.textBody : message.fallbackText));
}

InboxMessage inboxMessageFetch(MailClient& client, const std::string& uidl) {
  if (!client.popLogon()) return {false, std::nullopt, client.mailProtocol()};
  return InboxMessage{true, listsUidl(client, uidl) ? client.fetchMessage(uidl) : std::nullopt, client.mailProtocol()};
}

HttpAnswer emailPage(const InboxMessage& fetched, EventLog& log, const VerdictText& verdict) {
  if (!fetched.loggedOn) {
    platform::beep();
    return HttpAnswer::html(mailLogonFailurePage(log, fetched.protocol));
  }
  return fetched.message ? viewOf(*fetched.message, verdict) : missingMessagePage(log);
}

HttpAnswer spamPage(const std::string& spamDir, EventLog& log, const std::string& fileName,
                    const VerdictText& verdict) {
  const auto spamFile = plainSpamFileName(fileName) ? spamFileOfName(spamDir, spamNameOf(fileName)) : std::nullopt;
  if (!spamFile) return missingMessagePage(log);
  const auto message = MailClient::parseStoredText(withCrLfLines(fileReadAll(spamDir + "/" + *spamFile)));
  return message ? viewOf(*message, verdict) : missingMessagePage(log);
}

HttpAnswer messageViewAnswer(std::string page) {
  HttpAnswer answer = HttpAnswer::html(std::move(page));
  answer.extraHeaders.emplace_back("Content-Security-Policy",
                                   "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:");
  return answer;
}

}  // namespace grelvane
