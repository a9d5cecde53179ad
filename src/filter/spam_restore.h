#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/mail_client.h"

namespace grelvane {

class EventLog;
struct ActionReport;
struct ProgramFolder;
struct Settings;

// What the restore and delete actions read and write besides the request.
struct BatchContext {
  const Settings& settings;
  const ProgramFolder& folder;
  EventLog& log;
  int16_t mailTimeout;  // seconds for each network step
  ActionReport* report = nullptr;  // when set, each outcome is added here as the banner says it
  MailServices mail = {};  // what the action's mail client logs to and signs in with
};

// A spam file as it goes back to the Inbox: the decoded sender for the log line (empty without one) and the text
// to send.
struct RestoreMessage {
  std::string sender;
  std::string text;
};

// The message as the server gave it (the spam file without its own closing CR LF), less its X-UIDL header fields
// with their continuation lines, so that the server gives the restored message a UIDL of its own. The last From
// field before any X-UIDL field gives the sender. The body goes unchanged.
RestoreMessage restoreMessageOf(std::string_view fileText);

// Sends the spam file at `path` back to EMAIL_ADDRESS by SMTP, with EMAIL_ADDRESS as the envelope sender so that a
// bounce comes back to the user. When the server refuses it for good (a 5xx answer), it goes once more as a new
// message from and to EMAIL_ADDRESS with the original attached. A message sent either way is recorded in
// restored.txt, so that later filter runs let it through. Every outcome is logged (and reported); the file stays.
// True when the server took the message, either way.
bool spamRestore(const std::string& path, const BatchContext& context);

// The log line of a spam file that is missing or cannot be read.
std::string unreadableSpamFileLine(const std::string& fileName);
// Logs that line and reports that nothing was restored.
void unreadableSpamFileReport(const BatchContext& context, const std::string& fileName);

}  // namespace grelvane
