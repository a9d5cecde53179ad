/*
 * Sends a SpamBox file back to the user's own address over SMTP. The file becomes the text to send
 * plus the decoded sender; then a mail client connects, logs on if a user is set, and sends, with
 * a second try as an attachment after a permanent refusal. A message the server took is recorded
 * before its outcome is reported and logged. A failure shows in the event log and, when the batch
 * carries a report, as a sentence there too.
 */
#include "filter/spam_restore.h"

#include <filesystem>
#include <optional>

#include "base/ascii_text.h"
#include "base/event_log.h"
#include "base/settings.h"
#include "filter/action_report.h"
#include "filter/restored_record.h"
#include "filter/verdict.h"
#include "mail/mail_client.h"
#include "mail/message_builder.h"
#include "mail/message_parser.h"
#include "platform/private_files.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

constexpr auto npos = std::string_view::npos;

// A header line that begins with a blank or a tab continues the field above it, so it must not be
// searched for a field name of its own.
bool isContinuationLine(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The name of the header field that the line starts; empty for a line without a colon.
std::string_view fieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);  // "X-UIDL :"
  return name;
}

// The spam file holds the message followed by one CR LF of its own.
std::string_view messageOfSpamFile(std::string_view fileText) {
  // Just one pair goes: a message that itself ends in CR LF keeps its own.
  if (fileText.ends_with("\r\n")) fileText.remove_suffix(2);
  return fileText;
}

// The decoded From text, as the filter run reads and logs it.
std::string decodedSender(const std::string& fromField) {
  if (fromField.empty()) return {};
  MailMessage headers;
  // The added CR LF supplies the empty line that closes a header block, so the collected lines can
  // be read like a whole header.
  readHeaderFields(fromField + "\r\n", headers);
  return headers.from;
}

// SMTP answers from 500 to 599 are permanent, so sending the same text again would not help. A 4xx
// answer is temporary and does not lead to the attachment.
bool refusedForGood(int sendResult) { return sendResult >= 500 && sendResult <= 599; }

// `kind` picks the list of the report, done or failed; without a report the sentence is dropped.
void report(const BatchContext& context, std::vector<std::string> ActionReport::*kind, const std::string& sentence) {
  if (context.report) (context.report->*kind).push_back(sentence);
}

// "'Your invoice' from ann@example.org", as a banner names a restored message.
std::string restoredMessageNamed(const RestoreMessage& restore) {
  // The subject comes from parsing the text to send; when that fails, the message is named with an
  // empty subject.
  const auto parsed = MailClient::parseStoredText(restore.text);
  return messageNamed(parsed ? parsed->subject : std::string(), restore.sender);
}

void logFailure(const BatchContext& context, const std::string& line, const std::string& why,
                const RestoreMessage& restore) {
  platform::beep();
  context.log.LogWindowAdd(line);
  report(context, &ActionReport::failed, "Not restored: " + restoredMessageNamed(restore) + ": " + why);
}

// Logs onto the SMTP server as the settings say; false (and logged) when it cannot.
bool smtpReady(MailClient& client, const BatchContext& context, const RestoreMessage& restore) {
  if (!client.smtpConnect()) {
    logFailure(context, "**Cannot connect to SMTP server!",
               logonFailure("SMTP", "cannot connect to the SMTP server", client.smtpLogonFault()), restore);
    return false;
  }
  // With an empty SMTP_USER the connection is used without a log-on.
  if (!context.settings.SMTP_USER.empty() && !client.smtpLogon()) {
    logFailure(context, "**Cannot log onto SMTP server!",
               logonFailure("SMTP", "the SMTP server refused the log-on", client.smtpLogonFault()), restore);
    return false;
  }
  return true;
}

// The restore as it is; after a refusal for good, the restore as an attachment. The log line's ending, or empty
// when both ways failed; `result` is the last send's result.
std::optional<std::string> sendRestore(MailClient& client, const RestoreMessage& restore, const std::string& address,
                                       int& result) {
  result = client.send(address, address, restore.text);
  if (result == 1) return " to InBox";
  if (!refusedForGood(result)) return std::nullopt;
  const auto original = MailClient::parseStoredText(restore.text);
  const std::string subject = "Restored: " + (original ? original->subject : std::string());
  // This overwrites `result`, so after two failed sends the report speaks of the attachment's
  // result, not of the first refusal.
  result = client.send(address, address, messageWithAttachedMessage(address, subject, restore.text));
  if (result != 1) return std::nullopt;
  return " to InBox, attached to a new message: the server refused it as it was";
}

// A refusal names the server's own answer, which says why.
void reportSent(const BatchContext& context, const RestoreMessage& restore, const std::string& address,
                const std::optional<std::string>& logEnding, int result, const std::string& serverReply) {
  if (!logEnding) {
    // A result above 1 is treated as the server's reply code, and its answer is quoted; otherwise
    // there is no answer to quote.
    const std::string why = result > 1 ? "the SMTP server refused it (" + serverReply + ")."
                                       : "the SMTP server did not take it.";
    return report(context, &ActionReport::failed, "Not restored: " + restoredMessageNamed(restore) + ": " + why);
  }
  // The ending is compared as text: changing " to InBox" in sendRestore without changing it here
  // would report a plain restore as attached.
  const bool attached = *logEnding != " to InBox";
  report(context, &ActionReport::done, "Restored to " + address + ": " + restoredMessageNamed(restore) +
                                           (attached ? ", attached to a new message" : ""));
}

// Recorded at once, so that no filter run after the restore catches the message again.
void rememberRestored(const BatchContext& context, const std::string& text) {
  MailMessage headers;
  readHeaderFields(text, headers);
  // The key is made from the header of the original message's text, also when it went as an
  // attachment. A failed write is only logged; the restore still counts as done.
  if (!recordRestored(context.folder, restoredKey(headers)))
    context.log.LogWindowAdd("**Cannot write restored.txt; the next filter run may catch the restored message again.");
}

}  // namespace

RestoreMessage restoreMessageOf(std::string_view fileText) {
  const std::string_view message = messageOfSpamFile(fileText);
  std::size_t headerEnd = ascii::headerBlockEnd(message);
  if (headerEnd == npos) headerEnd = message.size();
  RestoreMessage restore;
  std::string fromField;
  bool uidlSeen = false;
  enum class Field { Other, From, Uidl } field = Field::Other;
  for (std::size_t position = 0; position < headerEnd;) {
    // When no line feed is found, min picks headerEnd - 1 before 1 is added, so npos cannot
    // overflow and the last line ends at headerEnd. Each pass therefore moves forward by at least
    // one character.
    const std::size_t lineEnd = std::min(message.find('\n', position), headerEnd - 1) + 1;
    const std::string_view line = message.substr(position, lineEnd - position);
    position = lineEnd;
    // A continuation line leaves `field` as it was, and so is dropped or collected together with
    // the line that started its field.
    if (!isContinuationLine(line)) {
      const std::string_view name = fieldName(line);
      field = ascii::equalsIgnoringCase(name, "X-UIDL") ? Field::Uidl
              : !uidlSeen && ascii::equalsIgnoringCase(name, "From") ? Field::From
                                                                      : Field::Other;
      if (field == Field::From) fromField.clear();
      uidlSeen = uidlSeen || field == Field::Uidl;
    }
    if (field == Field::Uidl) continue;
    if (field == Field::From) fromField += line;
    restore.text += line;
  }
  // The rest is copied in one piece, so a body line that starts with "X-UIDL:" stays.
  restore.text += message.substr(headerEnd);
  restore.sender = decodedSender(fromField);
  return restore;
}

std::string unreadableSpamFileLine(const std::string& fileName) {
  return "**Cannot read spam file " + fileName + "; nothing was restored.";
}

void unreadableSpamFileReport(const BatchContext& context, const std::string& fileName) {
  context.log.LogWindowAdd(unreadableSpamFileLine(fileName));
  report(context, &ActionReport::failed, "Not restored: the spam file " + fileName + " cannot be read.");
}

bool spamRestore(const std::string& path, const BatchContext& context) {
  const auto fileText = platform::readWholeFile(path);
  if (!fileText) {
    unreadableSpamFileReport(context, std::filesystem::path(path).filename().string());
    return false;
  }
  const RestoreMessage restore = restoreMessageOf(*fileText);
  const auto client = mailClientFor(context.settings, context.mailTimeout, context.mail);
  // smtpReady has already logged and reported why, so nothing is added here.
  if (!smtpReady(*client, context, restore)) return false;
  const std::string address = bareAddress(context.settings.EMAIL_ADDRESS);
  int result = 0;
  const auto logEnding = sendRestore(*client, restore, address, result);
  if (logEnding) rememberRestored(context, restore.text);
  reportSent(context, restore, address, logEnding, result, client->smtpLastRefusal());
  // A failed restore has no ending of its own and borrows the plain one: "Problem restoring msg
  // from ... to InBox".
  context.log.LogWindowAdd((logEnding ? "Restore msg from " : "Problem restoring msg from ") +
                           senderShown(restore.sender) + logEnding.value_or(" to InBox"));
  return logEnding.has_value();
}

}  // namespace grelvane
