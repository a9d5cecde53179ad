#include "filter/mail_filter.h"

#include <QFileInfo>
#include <optional>

#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "mail/spambox.h"
#include "platform/event_loop.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

bool runUnderWay = false;

class RunGuard {
 public:
  RunGuard() { runUnderWay = true; }
  ~RunGuard() { runUnderWay = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

bool friendListSetUp(const FilterRunScope& scope) {
  const QFileInfo file(QString::fromStdString(listFilePath(scope.folder, FilterList::Friend)));
  return file.exists() && file.size() >= 8;
}

std::optional<EntryMatcher> readRunList(const FilterRunScope& scope, FilterList list) {
  const auto lines = readListFile(listFilePath(scope.folder, list));
  const std::string stopped = "; the filter run stopped, no mail was removed.";
  if (!lines) {
    scope.log.LogWindowAdd("**" + listName(list) + " is missing or cannot be read" + stopped);
    return std::nullopt;
  }
  if (lines->size() > kRunListCapacity) {
    scope.log.LogWindowAdd("**" + listName(list) + " has more than " + std::to_string(kRunListCapacity) + " lines" +
                           stopped);
    return std::nullopt;
  }
  return EntryMatcher(*lines);
}

std::optional<RunLists> readRunLists(const FilterRunScope& scope) {
  auto friends = readRunList(scope, FilterList::Friend);
  if (!friends) return std::nullopt;
  auto subjects = readRunList(scope, FilterList::Subject);
  if (!subjects) return std::nullopt;
  auto enemies = readRunList(scope, FilterList::Enemy);
  if (!enemies) return std::nullopt;
  return RunLists{std::move(*friends), std::move(*subjects), std::move(*enemies)};
}

// Copies a spam message into the SpamBox and, outside test mode, deletes it from the server. True when its
// complete spam file is in place; otherwise nothing is logged and the message stays on the server.
bool removeSpam(const FilterRunScope& scope, PopMailbox& mailbox, const std::string& uidl) {
  if (!spamFileName(uidl)) return false;
  const auto message = mailbox.fetchMessage(uidl);
  if (!message || !writeSpamFile(scope.folder.spamDir(), uidl, message->wholeText)) return false;
  scope.log.LogWindowAdd("Removing spam from " + (isBlankEntry(message->from) ? "<no name>" : message->from));
  if (scope.testMode.isOn())
    scope.log.LogWindowAdd("**TEST MODE: Msg copied to SpamBox, not removed from InBox");
  else
    mailbox.deleteMessage(uidl);
  return true;
}

// The tip field holds 63 characters and the NUL that ends them: a longer tip is cut, never inside a character.
std::string fitTipField(const std::string& tip) {
  constexpr std::size_t kTipLength = 63;
  if (tip.size() <= kTipLength) return tip;
  std::size_t cut = kTipLength;
  while (cut > 0 && (static_cast<unsigned char>(tip[cut]) & 0xC0) == 0x80) --cut;
  return tip.substr(0, cut);
}

}  // namespace

bool isBigMessage(int32_t sizeBytes, int16_t maxSpamSize) {
  return static_cast<float>(sizeBytes) / 1048.0f > static_cast<float>(maxSpamSize);
}

bool isSpam(const MailMessage& item, const RunLists& lists, int16_t maxSpamSize) {
  const std::string from = caseFold(item.from);
  const bool letThrough = lists.friends.anyMatchIn(from) || lists.subjects.anyMatchIn(caseFold(item.subject)) ||
                          isBigMessage(item.size, maxSpamSize);
  return !letThrough || lists.enemies.anyMatchIn(from);
}

void mailFilter(const FilterRunScope& scope, const PopMailboxOpener& open) {
  if (runUnderWay) {
    scope.log.LogWindowAdd(kRunInProgressLine);
    return;
  }
  const RunGuard guard;
  if (!friendListSetUp(scope)) {
    scope.log.LogWindowAdd("You need to set up your FriendList first!");
    return;
  }
  if (scope.runStarted) scope.runStarted();

  std::unique_ptr<PopMailbox> mailbox = open(scope.settings, scope.mailTimeout);
  if (!mailbox->logon()) {
    platform::beep();
    scope.log.LogWindowAdd("**Cannot log onto POP3 server. Will try again in " +
                           std::to_string(scope.settings.CHECK_MIN) + " mins.");
    return;
  }
  const auto messages = mailbox->listMessages();
  if (!messages) {
    scope.log.LogWindowAdd("**Cannot list the messages on the POP3 server; no mail was filtered.");
    return;
  }
  const auto lists = readRunLists(scope);
  if (!lists) return;

  long spamCount = 0;
  for (const MailMessage& item : *messages) {
    platform::yieldToEventLoop();
    if (isSpam(item, *lists, scope.settings.MAX_SPAM_SIZE) && removeSpam(scope, *mailbox, item.uidl)) ++spamCount;
  }
  mailbox.reset();  // the release: deletions take effect on the server now

  const std::string figures = std::to_string(static_cast<long>(messages->size()) - spamCount) + " msgs. " +
                              std::to_string(countSpamFiles(scope.folder.spamDir())) + " spam.";
  if (scope.showTrayTip) scope.showTrayTip(fitTipField(" Grelvane - " + figures));
  scope.log.LogWindowAdd("Mail filtered: " + figures);
}

}  // namespace grelvane
