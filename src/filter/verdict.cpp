/*
 * Applies the lists, the size rule and the restored record to one message, keeping each rule's
 * result so that the log line can tell why it went through.
 */
#include "filter/verdict.h"

namespace grelvane {

bool isBigMessage(int32_t sizeBytes, int16_t maxSpamSize) {
  // With a limit of 150, 157200 bytes are exactly 150 and not big; 157201 are.
  return static_cast<float>(sizeBytes) / 1048.0f > static_cast<float>(maxSpamSize);
}

Verdict judgeMessage(const MailMessage& item, const RunLists& lists, const VerdictRules& rules) {
  Verdict verdict;
  const std::string from = caseFold(item.from);
  verdict.friendMatch = lists.friends.anyMatchIn(from);
  if (verdict.friendMatch && rules.friendNeedsAuth)
    verdict.senderCheck = checkSender(item.authResults, addressDomain(item.sender));
  verdict.subjectMatch = lists.subjects.anyMatchIn(caseFold(item.subject));
  verdict.big = isBigMessage(item.size, rules.maxSpamSize);
  verdict.enemyMatch = lists.enemies.anyMatchIn(from);
  verdict.restored = rules.restored && rules.restored->holds(item);
  // Has to come last, because caughtByRules reads the matches, the size and the sender check set
  // above.
  verdict.spam = verdict.caughtByRules() && !verdict.restored;
  return verdict;
}

std::string senderShown(const std::string& from) { return isBlankEntry(from) ? "<no name>" : from; }

std::string verdictLogLine(const Verdict& verdict, const std::string& sender) {
  if (verdict.restored && verdict.caughtByRules()) return "Restored earlier: " + sender;
  // An EnemyList match makes the message spam whatever the sender check found, so that check is
  // not logged.
  if (!verdict.senderCheck || verdict.enemyMatch) return {};
  const bool failed = verdict.senderCheck->outcome == SenderAuth::Failed;
  return std::string(failed ? "FriendList match not trusted (" : "FriendList match trusted (") +
         verdict.senderCheck->reason + "): " + sender;
}

}  // namespace grelvane
