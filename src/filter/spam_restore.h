#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace grelvane {

class EventLog;
struct ProgramFolder;
struct Settings;

// What the restore and delete actions read and write besides the request.
struct BatchContext {
  const Settings& settings;
  const ProgramFolder& folder;
  EventLog& log;
  int16_t mailTimeout;  // seconds for each network step
};

// A spam file as it goes back to the Inbox: the sender for the log line and the text to send.
struct RestoreMessage {
  std::string sender;
  std::string text;
};

// Reads the header block: the last "From:" line before any line holding "UIDL:" (after its first character, as an
// X-UIDL header) gives the sender, and that UIDL line is left out with its continuation lines, so the server gives
// the restored message a UIDL of its own. The body goes unchanged.
RestoreMessage restoreMessageOf(std::string_view fileText);

// Sends the spam file at `path` back to EMAIL_ADDRESS by SMTP, with EMAIL_ADDRESS as the envelope sender so that a
// bounce comes back to the user. When the server refuses it for good (a 5xx answer), it goes once more as a new
// message from and to EMAIL_ADDRESS with the original attached. A message sent either way is recorded in
// restored.txt, so that later filter runs let it through. Every outcome is logged; the file stays.
void spamRestore(const std::string& path, const BatchContext& context);

// The log line of a spam file that is missing or cannot be read.
std::string unreadableSpamFileLine(const std::string& fileName);

}  // namespace grelvane
