#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/entry_match.h"
#include "filter/restored_record.h"
#include "filter/sender_check.h"
#include "mail/mail_message.h"

namespace grelvane {

// The three lists as one run uses them, read once at its start.
struct RunLists {
  EntryMatcher friends, subjects, enemies;
};

// The size rule: bigger than MAX_SPAM_SIZE kilobytes of 1048 bytes, computed in single precision.
bool isBigMessage(int32_t sizeBytes, int16_t maxSpamSize);

// The settings the decision follows.
struct VerdictRules {
  int16_t maxSpamSize = 150;
  bool friendNeedsAuth = false;  // FRIEND_NEEDS_AUTH
  const RestoredRecord* restored = nullptr;  // the messages the user restored; none without it
};

// Every rule that took part in the decision about one message.
struct Verdict {
  bool restored = false;     // the user restored it from the SpamBox: let through whatever the lists say
  bool friendMatch = false;  // the From text holds a FriendList entry
  // With FRIEND_NEEDS_AUTH on and a FriendList match: what the provider reported about the sender.
  std::optional<SenderCheck> senderCheck;
  bool subjectMatch = false;
  bool big = false;
  bool enemyMatch = false;
  bool spam = false;

  // A FriendList match that a failed sender check does not take away.
  bool friendCounts() const { return friendMatch && !(senderCheck && senderCheck->outcome == SenderAuth::Failed); }
  // What the lists and the size rule alone decide.
  bool caughtByRules() const { return !(friendCounts() || subjectMatch || big) || enemyMatch; }
};

// The decision: a message the user restored earlier is let through; any other is let through when its From text
// matches the FriendList (and, with FRIEND_NEEDS_AUTH
// on, its provider does not report the sender as failed), its Subject text the SubjectList, or it is big, unless
// its From text matches the EnemyList; every other message is spam.
Verdict judgeMessage(const MailMessage& item, const RunLists& lists, const VerdictRules& rules);

// A message's sender as the log lines name it: its decoded From text, or "<no name>" when it has none.
std::string senderShown(const std::string& from);

// The log line of a message that the restored record let through ("Restored earlier: " and the sender) or whose
// FriendList match the sender check judged; empty for any other message.
std::string verdictLogLine(const Verdict& verdict, const std::string& sender);

}  // namespace grelvane
