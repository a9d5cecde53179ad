#pragma once

#include <cstdint>
#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/action_report.h"
#include "mail/mail_client.h"

// The one-click verdicts of the box pages and the message views. "Not spam" sends a spam file back to the Inbox,
// puts its sender on the FriendList and removes the file; "Spam" copies a message of the server into the SpamBox,
// puts its sender on the EnemyList and deletes it from the server. Each goes in two halves: the mail work on the
// mail worker, then the list change on the event-loop thread, which owns the lists.
namespace grelvane {

// What the mail half works with: its own copies, taken when the request came in.
struct VerdictJob {
  std::string key;  // Not spam: the spam file's name as sent ("<name>.txt"); Spam: the message's UIDL
  Settings settings;
  ProgramFolder folder;
  bool testMode = true;  // Spam: copied but left on the server, as a filter run in test mode does
  int16_t mailTimeout = 30;
  MailServices mail = {};
};

// What the mail half hands to the list half.
struct VerdictMailDone {
  ActionReport report;
  bool taken = false;    // restored to the Inbox (Not spam), or its spam file in place (Spam)
  std::string sender;    // the bare address of the message's From; empty when it has none
  std::string spamFile;  // Not spam: the path of the file restored
};

// Not spam, the mail half: restores the spam file by SMTP as a restore box does (spamRestore) and, once the server
// took it, removes the file. A name that reaches no spam file does nothing. Runs on the mail worker; touches nothing
// but the job, the file and the server.
VerdictMailDone notSpamSend(const VerdictJob& job, EventLog& log);
// Not spam, the list half, only after a restore that the server took: the sender goes on the FriendList. The banner
// of the whole action. On the event-loop thread.
std::string notSpamFinish(VerdictMailDone done, const ProgramFolder& folder, EventLog& log);

// Spam, the mail half: finds the message by its UIDL (in other letter case when that names one message), copies it
// into the SpamBox as a filter run does, and only once its spam file is on disk deletes it from the server, unless
// in test mode. A UIDL the server no longer lists does nothing. Runs on the mail worker.
VerdictMailDone isSpamCopy(const VerdictJob& job, EventLog& log);
// Spam, the list half, only after the copy is in place: the sender goes on the EnemyList. The banner of the whole
// action. On the event-loop thread.
std::string isSpamFinish(VerdictMailDone done, const ProgramFolder& folder, EventLog& log);

}  // namespace grelvane
