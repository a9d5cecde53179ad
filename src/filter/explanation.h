#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/verdict.h"
#include "mail/mail_message.h"

namespace grelvane {

// The decision about one message and the entries behind it.
struct Explanation {
  Verdict verdict;
  std::string from, subject;  // the decoded texts that the lists were matched against
  std::string friendEntry, subjectEntry, enemyEntry;  // as the list holds them; empty without a match
  int32_t size = 0;
  int16_t maxSpamSize = 0;
};

// The decision by the program folder's lists and restored record under these settings, as a filter run would
// make it. Empty, and `problem` names the list, when a list is missing or cannot be read: a run would stop.
std::optional<Explanation> explainByFolder(const ProgramFolder& folder, const Settings& settings,
                                           const MailMessage& message, std::string& problem);

// Every rule that took part, one per line, the verdict first.
std::vector<std::string> explanationLines(const Explanation& explanation);
// The same in one short line, for showing above a message.
std::string explanationSummary(const Explanation& explanation);
// The short line for a message by the folder's lists, or why there is none.
std::string verdictSummary(const ProgramFolder& folder, const Settings& settings, const MailMessage& message);

}  // namespace grelvane
