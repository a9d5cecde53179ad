#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "base/switch.h"
#include "filter/verdict.h"
#include "mail/mail_message.h"
#include "mail/pop_mailbox.h"

namespace grelvane {

// What a filter run works with: the settings, the folder with the lists and the SpamBox, the log, the test mode
// switch, the time-out of each network step, and the program's clock and tray tip.
struct FilterRunScope {
  const Settings& settings;
  const ProgramFolder& folder;
  EventLog& log;
  const Switch& testMode;
  int16_t mailTimeout;
  std::function<void()> runStarted;  // a run really begins: the filter poll counts its minutes afresh
  std::function<void(const std::string&)> showTrayTip;
  // The run is over; the line it ended with (its summary, or why it stopped).
  std::function<void(const std::string&)> runEnded = {};
};

// One filter run: logs onto the POP3 server, judges every waiting message by its From and Subject texts and its
// size against the three lists, copies each spam message into the SpamBox and, unless test mode is on, deletes it
// from the server. A message is deleted only after its complete spam file is in place. Ends with the tray tip and
// the summary line "Mail filtered: N msgs. M spam.".
//
// A request while a run is under way (from a handler that ran inside one of its yields) is answered with
// kRunInProgressLine and otherwise ignored. A list that is missing, unreadable or longer than kRunListCapacity
// lines ends the run with a "**" line before any message is judged.
void mailFilter(const FilterRunScope& scope, const PopMailboxOpener& open = openPopMailbox);

inline const std::string kRunInProgressLine = "Filter run already in progress; request ignored.";
constexpr std::size_t kRunListCapacity = 10000;

// The tip field holds 63 bytes and the NUL that ends them: a longer tip is cut, never inside a UTF-8 character.
std::string fitTipField(const std::string& tip);

}  // namespace grelvane
