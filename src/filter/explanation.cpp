/*
 * Rebuilds the decision about one message from the list files and the restored record on disk, and
 * puts it into words. explainByFolder reads the three lists, has judgeMessage decide, and then
 * looks up the text of the entry behind each match. The formatting functions work from the
 * finished Explanation alone, so they read no files and judge nothing again. Nothing is kept
 * between calls.
 */
#include "filter/explanation.h"

#include "filter/filter_lists.h"
#include "filter/restored_record.h"

namespace grelvane {
namespace {

// The first entry of the list that the text holds, as the list file writes it.
std::string matchingEntry(const std::vector<std::string>& entries, const std::string& text) {
  std::vector<std::string> folded;
  folded.reserve(entries.size());
  for (const std::string& entry : entries) folded.push_back(caseFold(entry));
  const long index = firstMatchingEntry(folded, caseFold(text));
  return index < 0 ? std::string() : entries[static_cast<std::size_t>(index)];
}

// An empty `entry` can stand for no match because firstMatchingEntry passes over blank entries.
std::string matchLine(const std::string& list, const std::string& entry) {
  return list + ": " + (entry.empty() ? "no match" : "matches \"" + entry + "\"");
}

// Takes `big` from the verdict instead of comparing again, so this line cannot contradict the
// decision.
std::string sizeLine(const Explanation& e) {
  return "Size: " + std::to_string(e.size) + " bytes, " + (e.verdict.big ? "above" : "not above") +
         " the limit of " + std::to_string(e.maxSpamSize) + " K";
}

std::string senderCheckText(const SenderCheck& check) {
  return check.reason + (check.outcome == SenderAuth::Failed ? ": the FriendList match does not count"
                                                             : ": the FriendList match counts");
}

// What let the message through, or what made it spam, most decisive first.
std::string decidingRule(const Explanation& e) {
  const Verdict& v = e.verdict;
  // A restored message for which caughtByRules() is false is explained by the rules below instead.
  if (v.restored && v.caughtByRules()) return "restored earlier";
  // An enemy match comes first only where it overrides something that speaks for the message; on
  // its own it waits for the last EnemyList test below.
  if (v.enemyMatch && (v.friendCounts() || v.subjectMatch || v.big)) return "EnemyList \"" + e.enemyEntry + "\"";
  if (v.friendCounts()) return "FriendList \"" + e.friendEntry + "\"";
  if (v.subjectMatch) return "SubjectList \"" + e.subjectEntry + "\"";
  if (v.big) return "bigger than " + std::to_string(e.maxSpamSize) + " K";
  // Reached only when friendCounts() is false, so the reason given is why the friend entry did not
  // help, even if an enemy entry matched too.
  if (v.senderCheck) return "FriendList \"" + e.friendEntry + "\" not trusted, " + v.senderCheck->reason;
  if (v.enemyMatch) return "EnemyList \"" + e.enemyEntry + "\"";
  return "no FriendList or SubjectList match, not bigger than " + std::to_string(e.maxSpamSize) + " K";
}

// The three lists as their files hold them.
struct ListEntries {
  std::vector<std::string> friends, subjects, enemies;
};

std::optional<ListEntries> readListEntries(const ProgramFolder& folder, std::string& problem) {
  ListEntries entries;
  // The order decides which list `problem` names: with SubjectList and EnemyList both missing,
  // only SubjectList is reported.
  const std::pair<FilterList, std::vector<std::string>*> lists[] = {
      {FilterList::Friend, &entries.friends}, {FilterList::Subject, &entries.subjects},
      {FilterList::Enemy, &entries.enemies}};
  for (const auto& [list, lines] : lists) {
    auto read = readListFile(listFilePath(folder, list));
    if (!read) {
      problem = listName(list) + " is missing or cannot be read";
      return std::nullopt;
    }
    *lines = std::move(*read);
  }
  return entries;
}

Explanation explainVerdict(const MailMessage& message, const ListEntries& lists, const VerdictRules& rules) {
  const RunLists matchers{EntryMatcher(lists.friends), EntryMatcher(lists.subjects), EntryMatcher(lists.enemies)};
  Explanation e;
  e.verdict = judgeMessage(message, matchers, rules);
  e.from = message.from;
  e.subject = message.subject;
  // The verdict tells only that a list matched, so the entry is searched for here. The test is
  // friendMatch, not friendCounts(), because decidingRule also quotes a friend entry that was not
  // trusted.
  if (e.verdict.friendMatch) e.friendEntry = matchingEntry(lists.friends, message.from);
  if (e.verdict.subjectMatch) e.subjectEntry = matchingEntry(lists.subjects, message.subject);
  if (e.verdict.enemyMatch) e.enemyEntry = matchingEntry(lists.enemies, message.from);
  e.size = message.size;
  e.maxSpamSize = rules.maxSpamSize;
  return e;
}

}  // namespace

std::optional<Explanation> explainByFolder(const ProgramFolder& folder, const Settings& settings,
                                           const MailMessage& message, std::string& problem) {
  const auto lists = readListEntries(folder, problem);
  if (!lists) return std::nullopt;
  // The rules passed on hold a pointer to this local, so they must not be kept beyond the call.
  const RestoredRecord restored = readRestoredRecord(folder);
  return explainVerdict(message, *lists, {settings.MAX_SPAM_SIZE, settings.FRIEND_NEEDS_AUTH, &restored});
}

// Gives eight lines, or nine with a sender check, which follows the FriendList line it qualifies.
std::vector<std::string> explanationLines(const Explanation& e) {
  std::vector<std::string> lines{explanationSummary(e), "From: " + e.from, "Subject: " + e.subject,
                                 matchLine("FriendList", e.friendEntry)};
  if (e.verdict.senderCheck) lines.push_back("Sender check: " + senderCheckText(*e.verdict.senderCheck));
  lines.push_back(matchLine("SubjectList", e.subjectEntry));
  lines.push_back(matchLine("EnemyList", e.enemyEntry));
  lines.push_back(sizeLine(e));
  lines.push_back(std::string("Restored earlier: ") + (e.verdict.restored ? "yes" : "no"));
  return lines;
}

std::string explanationSummary(const Explanation& e) {
  return std::string(e.verdict.spam ? "Spam: " : "Let through: ") + decidingRule(e);
}

std::string verdictSummary(const ProgramFolder& folder, const Settings& settings, const MailMessage& message) {
  std::string problem;
  const auto explanation = explainByFolder(folder, settings, message, problem);
  return explanation ? explanationSummary(*explanation) : "No verdict: " + problem;
}

}  // namespace grelvane
