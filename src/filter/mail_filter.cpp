#include "filter/mail_filter.h"

#include <QFileInfo>
#include <optional>

#include "app/app_state.h"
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

bool friendListSetUp(const AppState& state) {
  const QFileInfo file(QString::fromStdString(listFilePath(state.folder, FilterList::Friend)));
  return file.exists() && file.size() >= 8;
}

std::optional<EntryMatcher> readRunList(AppState& state, FilterList list) {
  const auto lines = readListFile(listFilePath(state.folder, list));
  const std::string stopped = "; the filter run stopped, no mail was removed.";
  if (!lines) {
    state.log.LogWindowAdd("**" + listName(list) + " is missing or cannot be read" + stopped);
    return std::nullopt;
  }
  if (lines->size() > kRunListCapacity) {
    state.log.LogWindowAdd("**" + listName(list) + " has more than " + std::to_string(kRunListCapacity) + " lines" +
                           stopped);
    return std::nullopt;
  }
  return EntryMatcher(*lines);
}

std::optional<RunLists> readRunLists(AppState& state) {
  auto friends = readRunList(state, FilterList::Friend);
  if (!friends) return std::nullopt;
  auto subjects = readRunList(state, FilterList::Subject);
  if (!subjects) return std::nullopt;
  auto enemies = readRunList(state, FilterList::Enemy);
  if (!enemies) return std::nullopt;
  return RunLists{std::move(*friends), std::move(*subjects), std::move(*enemies)};
}

// Copies a spam message into the SpamBox and, outside test mode, deletes it from the server. True when its
// complete spam file is in place; otherwise nothing is logged and the message stays on the server.
bool removeSpam(AppState& state, PopMailbox& mailbox, const std::string& uidl) {
  if (!spamFileName(uidl)) return false;
  const auto message = mailbox.fetchMessage(uidl);
  if (!message || !writeSpamFile(state.folder.spamDir(), uidl, message->wholeText)) return false;
  state.log.LogWindowAdd("Removing spam from " + (isBlankEntry(message->from) ? "<no name>" : message->from));
  if (state.ckTestMode.isOn())
    state.log.LogWindowAdd("**TEST MODE: Msg copied to SpamBox, not removed from InBox");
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

void mailFilter(AppState& state) { mailFilter(state, openPopMailbox); }

void mailFilter(AppState& state, const PopMailboxOpener& open) {
  if (runUnderWay) {
    state.log.LogWindowAdd(kRunInProgressLine);
    return;
  }
  const RunGuard guard;
  if (!friendListSetUp(state)) {
    state.log.LogWindowAdd("You need to set up your FriendList first!");
    return;
  }
  state.filterMinutes = 0;

  std::unique_ptr<PopMailbox> mailbox = open(state);
  if (!mailbox->logon()) {
    platform::beep();
    state.log.LogWindowAdd("**Cannot log onto POP3 server. Will try again in " +
                           std::to_string(state.settings.CHECK_MIN) + " mins.");
    return;
  }
  const auto messages = mailbox->listMessages();
  if (!messages) {
    state.log.LogWindowAdd("**Cannot list the messages on the POP3 server; no mail was filtered.");
    return;
  }
  const auto lists = readRunLists(state);
  if (!lists) return;

  long spamCount = 0;
  for (const MailMessage& item : *messages) {
    platform::yieldToEventLoop();
    if (isSpam(item, *lists, state.settings.MAX_SPAM_SIZE) && removeSpam(state, *mailbox, item.uidl)) ++spamCount;
  }
  mailbox.reset();  // the release: deletions take effect on the server now

  const std::string figures = std::to_string(static_cast<long>(messages->size()) - spamCount) + " msgs. " +
                              std::to_string(countSpamFiles(state.folder.spamDir())) + " spam.";
  state.setTrayTip(fitTipField(" Grelvane - " + figures));
  state.log.LogWindowAdd("Mail filtered: " + figures);
}

void connectFilterRun(AppState& state) {
  state.runFilter = [&state] { mailFilter(state); };
}

}  // namespace grelvane
