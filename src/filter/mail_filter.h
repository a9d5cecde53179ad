#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/run_progress.h"
#include "filter/verdict.h"
#include "mail/mail_message.h"
#include "mail/pop_mailbox.h"

namespace grelvane {

// The lists as a run reads them, read when the run is asked for: each file's lines, or none when it is missing or
// cannot be read.
struct RunListFiles {
  bool friendListSetUp = false;  // the FriendList file holds something: a run without it filters nothing
  std::optional<std::vector<std::string>> friends, subjects, enemies;
};
RunListFiles readRunListFiles(const ProgramFolder& folder);

// What a filter run works with: copies of the settings, the folder, the test mode and the time-out of each network
// step taken when the run was asked for, the lists as they were then, the log, and the program's clock and tray
// tip. The run may go on another thread than the one that made the scope: the callbacks then bring their calls
// back to the program's thread themselves.
struct FilterRunScope {
  Settings settings;
  ProgramFolder folder;
  EventLog& log;
  bool testMode;
  int16_t mailTimeout;
  RunListFiles lists;
  std::function<void()> runStarted;  // a run really begins: the filter poll counts its minutes afresh
  std::function<void(const std::string&)> showTrayTip;
  // The run is over; the line it ended with (its summary, or why it stopped), logged before this is called.
  std::function<void(const std::string&)> runEnded = {};
  MailServices mail = {};  // what the run's mail client logs to and signs in with
  // How far the run has come, called on the run's thread: a few times a second at most, and with its last figures.
  std::function<void(const RunProgress&)> showProgress = {};
};

// One filter run: logs onto the POP3 server, judges every waiting message by its From and Subject texts and its
// size against the three lists, copies each spam message into the SpamBox and, unless test mode is on, deletes it
// from the server. A message is deleted only after its complete spam file is in place. Ends with the tray tip and
// the summary line "Mail filtered: N msgs. M spam.". Blocks on the network: the program runs it on its mail worker.
//
// A list that is missing, unreadable or longer than kRunListCapacity lines ends the run with a "**" line before
// any message is judged. A run on a worker that is asked to stop ends with kRunStoppedLine.
// Without `open`, the mailbox is the settings' POP3 server over the scope's mail services.
void mailFilter(const FilterRunScope& scope, const PopMailboxOpener& open = {});

// The end of a run cut short because the program closes; what it had not finished stays on the server.
inline const std::string kRunStoppedLine =
    "**Grelvane is closing: the filter run stopped; the mail it had not finished stays on the server.";

// The answer to a request while a run is under way (one run at a time).
inline const std::string kRunInProgressLine = "Filter run already in progress; request ignored.";
constexpr std::size_t kRunListCapacity = 10000;

// The tip field holds 63 bytes and the NUL that ends them: a longer tip is cut, never inside a UTF-8 character.
std::string fitTipField(const std::string& tip);

}  // namespace grelvane
