#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/program_folder.h"
#include "filter/verdict.h"
#include "mail/mail_message.h"

namespace grelvane {

// The three lists as their files hold them, for judging single messages.
struct ListEntries {
  std::vector<std::string> friends, subjects, enemies;
};

// The lists of the program folder; empty, and `problem` names the list, when one is missing or cannot be read.
std::optional<ListEntries> readListEntries(const ProgramFolder& folder, std::string* problem);

// The decision about one message and the entries behind it.
struct Explanation {
  Verdict verdict;
  std::string friendEntry, subjectEntry, enemyEntry;  // as the list holds them; empty without a match
  int32_t size = 0;
  int16_t maxSpamSize = 0;
};

Explanation explainVerdict(const MailMessage& message, const ListEntries& lists, const VerdictRules& rules);

// Every rule that took part, one per line, the verdict first.
std::vector<std::string> explanationLines(const Explanation& explanation);
// The same in one short line, for showing above a message.
std::string explanationSummary(const Explanation& explanation);

}  // namespace grelvane
