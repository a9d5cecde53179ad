#include "filter/mail_filter.h"

#include <QFileInfo>
#include <deque>
#include <memory>
#include <optional>

#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "filter/spam_transfer.h"
#include "mail/spambox.h"
#include "platform/folder_sync.h"
#include "platform/worker_thread.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

// Logs the line that ends the run and hands it back for the run's end.
std::string endLine(const FilterRunScope& scope, const std::string& line) {
  scope.log.LogWindowAdd(line);
  return line;
}

// A run on a worker that is asked to stop (the program closes) judges no further message; its connection sends
// nothing more, so the session ends without QUIT and every message not yet deleted stays on the server.
bool runStopped() {
  const platform::WorkerThread* worker = platform::WorkerThread::current();
  return worker && worker->stopRequested();
}

// A list that cannot serve the run leaves the line that stopped it in `stopLine`.
std::optional<EntryMatcher> runList(const FilterRunScope& scope, FilterList list,
                                    const std::optional<std::vector<std::string>>& lines, std::string& stopLine) {
  const std::string stopped = "; the filter run stopped, no mail was removed.";
  if (!lines) {
    stopLine = endLine(scope, "**" + listName(list) + " is missing or cannot be read" + stopped);
    return std::nullopt;
  }
  if (lines->size() > kRunListCapacity) {
    stopLine = endLine(scope, "**" + listName(list) + " has more than " + std::to_string(kRunListCapacity) +
                                  " lines" + stopped);
    return std::nullopt;
  }
  return EntryMatcher(*lines);
}

std::optional<RunLists> readRunLists(const FilterRunScope& scope, std::string& stopLine) {
  auto friends = runList(scope, FilterList::Friend, scope.lists.friends, stopLine);
  if (!friends) return std::nullopt;
  auto subjects = runList(scope, FilterList::Subject, scope.lists.subjects, stopLine);
  if (!subjects) return std::nullopt;
  auto enemies = runList(scope, FilterList::Enemy, scope.lists.enemies, stopLine);
  if (!enemies) return std::nullopt;
  return RunLists{std::move(*friends), std::move(*subjects), std::move(*enemies)};
}

std::string spamMessages(long count) {
  return std::to_string(count) + (count == 1 ? " spam message" : " spam messages");
}

// "stays" after one message, "stay" after more.
std::string stay(long count) { return count == 1 ? "stays" : "stay"; }

// The run's progress as it goes, passed on through a throttle so that reporting never slows the run.
class ProgressReport {
 public:
  explicit ProgressReport(const FilterRunScope& scope) : show_(scope.showProgress) {}
  void operator()(const RunProgress& progress) {
    if (!show_) return;
    if (throttle_.due(ProgressThrottle::Clock::now(), ProgressThrottle::isMilestone(progress))) show_(progress);
  }

 private:
  const std::function<void(const RunProgress&)>& show_;
  ProgressThrottle throttle_;
};

// Each message is judged as its header block comes in; the fetches of the spam go out once all are judged.
// A deque grows without copying what it holds, so a long listing never stands in memory twice.
using RunItems = std::deque<RunItem>;

std::optional<RunItems> judgeListing(const FilterRunScope& scope, PopMailbox& mailbox,
                                   const RunLists& lists) {
  const RestoredRecord restored = readRestoredRecord(scope.folder);
  const VerdictRules rules{scope.settings.MAX_SPAM_SIZE, scope.settings.FRIEND_NEEDS_AUTH, &restored};
  RunItems items;
  const bool listed = mailbox.listMessagesEach([&](MailMessage&& message) {
    const Verdict verdict = judgeMessage(message, lists, rules);
    items.push_back({message.number, std::move(message.uidl), std::move(message.from), verdict});
  });
  if (!listed) return std::nullopt;
  return items;
}

// The writer threads that put a run's spam files in place beside the thread that reads the mailbox. One is slower
// than the reading thread on a disk; more than two queue for the folder's lock, which slows a folder in memory.
constexpr int kSpamWriters = 2;

RunTally filterMessages(const FilterRunScope& scope, PopMailbox& mailbox, const RunItems& items,
                        ProgressReport& progress, platform::FolderSync& spamDisk) {
  std::vector<int> fetches;
  for (const RunItem& item : items)
    if (goesToSpamBox(item)) fetches.push_back(item.number);
  mailbox.planFetches(fetches);
  const long listed = static_cast<long>(items.size());
  progress({listed, 0, 0});
  SpamTransfer transfer(
      scope, mailbox, [&](long done, long copied) { progress({listed, done, copied}); }, kSpamWriters, spamDisk);
  for (std::size_t i = 0; i < items.size() && !runStopped(); ++i) transfer.take(items[i]);
  return transfer.finish();
}

// With pipelining the spam is fetched while the listing still comes in, so that the writers place its files while
// the server is still busy listing. The messages reach the transfer in listing order: those judged behind spam whose
// text is still on its way wait for it, at most a pipeline window of them.
class ListingTransfer {
 public:
  ListingTransfer(const FilterRunScope& scope, PopMailbox& mailbox, const RunLists& lists, ProgressReport& progress,
                  platform::FolderSync& spamDisk)
      : mailbox_(mailbox),
        lists_(lists),
        restored_(readRestoredRecord(scope.folder)),
        rules_{scope.settings.MAX_SPAM_SIZE, scope.settings.FRIEND_NEEDS_AUTH, &restored_},
        progress_(progress),
        transfer_(scope, mailbox, [this](long done, long copied) { report(done, copied); }, kSpamWriters, spamDisk) {}

  // False when the listing broke off; what was taken until then still goes its way at finish().
  bool run() {
    listed_ = mailbox_.listFetchingEach(
        [this](MailMessage&& message) { return judge(std::move(message)); },
        [this](int number, const MailClient::FetchRead& read) { fetched(number, read); });
    if (listed_) progress_({listed(), done_, copied_});
    return listed_;
  }
  const RunTally& finish() { return transfer_.finish(); }
  long listed() const { return static_cast<long>(items_.size()); }

 private:
  bool judge(MailMessage&& message) {
    const Verdict verdict = judgeMessage(message, lists_, rules_);
    items_.push_back({message.number, std::move(message.uidl), std::move(message.from), verdict});
    waiting_.push_back(&items_.back());
    handOverReady();
    return goesToSpamBox(items_.back()) && !runStopped();
  }
  void fetched(int number, const MailClient::FetchRead& read) {
    if (waiting_.empty() || waiting_.front()->number != number || runStopped()) return;
    transfer_.take(*waiting_.front(), read);
    waiting_.pop_front();
    handOverReady();
  }
  // The messages at the front that need no fetch.
  void handOverReady() {
    for (; !waiting_.empty() && !goesToSpamBox(*waiting_.front()) && !runStopped(); waiting_.pop_front())
      transfer_.take(*waiting_.front());
  }
  // Until the listing is complete its step is shown; the figures come after.
  void report(long done, long copied) {
    done_ = done;
    copied_ = copied;
    if (listed_) progress_({listed(), done, copied});
  }

  PopMailbox& mailbox_;
  const RunLists& lists_;
  const RestoredRecord restored_;
  const VerdictRules rules_;
  ProgressReport& progress_;
  RunItems items_;
  std::deque<const RunItem*> waiting_;  // judged, not yet taken
  bool listed_ = false;
  long done_ = 0, copied_ = 0;
  SpamTransfer transfer_;  // last: it logs the items above until finish()
};

// A listing that broke off after spam was copied: the copies stay, and so does everything on the server.
std::string brokenListingLine(const std::string& protocol, const RunTally& tally) {
  const std::string cannot = "**Cannot list the messages on the " + protocol + " server";
  if (tally.copied == 0) return cannot + "; no mail was filtered.";
  return cannot + ": the listing broke off, so no mail was removed; the " + spamMessages(tally.copied) +
         " copied to the SpamBox " + stay(tally.copied) + " on the server too.";
}

// On a server that deletes what a session retrieved (EXPIRE 0), a run whose retrieved spam did not all go into the
// SpamBox or off the server (a refused DELE), or in test mode, ends without QUIT, so that none of it is lost
// (Pop3Session::quit).
std::string keptRetrievedLine(const std::string& protocol, const RunTally& tally, const PopEnding& ending) {
  const std::string server = "**The " + protocol + " server deletes each message a session retrieved once the session "
                             "ends (EXPIRE 0)";
  if (tally.marked == 0) return server + ": the run ended without QUIT, so the spam it retrieved stays on the server.";
  const std::string why = ending.refusedDeletions > 0
                              ? ", and it refused to delete " + spamMessages(ending.refusedDeletions)
                              : std::string(", and spam that could not be copied had been retrieved");
  return server + why + ": the run ended without QUIT, so the " + spamMessages(tally.marked) + " marked for deletion " +
         stay(tally.marked) + " on the server too.";
}

// The deletions take effect at QUIT, and only once the run's spam files and the folder's new names are synced:
// they must survive a power cut before the server lets go of the only other copy. A stopped run sends no QUIT, so
// it does not wait for the disk.
void endSession(const FilterRunScope& scope, PopMailbox& mailbox, const RunTally& tally,
                platform::FolderSync& spamDisk) {
  const bool stopped = runStopped();
  const bool folderSynced = !stopped && spamDisk.sync();
  PopEnding ending;
  if (folderSynced) ending = mailbox.quit();
  else mailbox.drop();
  if (tally.notCopied > 0)
    scope.log.LogWindowAdd("**" + spamMessages(tally.notCopied) +
                           " could not be copied to the SpamBox and " + stay(tally.notCopied) + " on the server.");
  const std::string protocol = mailbox.protocol();
  if (ending.keptRetrieved)
    scope.log.LogWindowAdd(keptRetrievedLine(protocol, tally, ending));
  else if (tally.marked > 0 && !ending.quitAccepted)
    scope.log.LogWindowAdd((folderSynced || stopped ? "**The " + protocol + " session did not end cleanly"
                                                    : std::string("**The SpamBox folder could not be synced")) +
                           ": the " + spamMessages(tally.marked) + " marked for deletion " + stay(tally.marked) +
                           " on the server.");
  else if (ending.refusedDeletions > 0 && !ending.problem.empty())
    scope.log.LogWindowAdd("**" + spamMessages(ending.refusedDeletions) + " " + stay(ending.refusedDeletions) +
                           " on the " + protocol + " server and in the SpamBox: " + ending.problem + ".");
  else if (ending.refusedDeletions > 0)
    scope.log.LogWindowAdd("**The " + protocol + " server refused to delete " + spamMessages(ending.refusedDeletions) +
                           (ending.refusedDeletions == 1 ? "; it stays" : "; they stay") +
                           " on the server and in the SpamBox.");
}

}  // namespace

std::string fitTipField(const std::string& tip) {
  constexpr std::size_t kTipLength = 63;
  if (tip.size() <= kTipLength) return tip;
  std::size_t cut = kTipLength;
  while (cut > 0 && (static_cast<unsigned char>(tip[cut]) & 0xC0) == 0x80) --cut;
  return tip.substr(0, cut);
}

namespace {

std::string filteredLine(const FilterRunScope& scope, long listed, const RunTally& tally) {
  const std::string figures = std::to_string(listed - tally.copied) + " msgs. " +
                              std::to_string(countSpamFiles(scope.folder.spamDir())) + " spam.";
  if (scope.showTrayTip) scope.showTrayTip(fitTipField(" Grelvane - " + figures));
  return endLine(scope, "Mail filtered: " + figures);
}

// The run of a mailbox that fetches while it lists.
std::string overlappedRun(const FilterRunScope& scope, PopMailbox& mailbox, const RunLists& lists,
                          ProgressReport& progress) {
  platform::FolderSync spamDisk(scope.folder.spamDir());
  ListingTransfer run(scope, mailbox, lists, progress, spamDisk);
  const bool listed = run.run();
  const RunTally& tally = run.finish();
  if (!listed && !runStopped()) {
    mailbox.drop();
    return endLine(scope, brokenListingLine(mailbox.protocol(), tally));
  }
  endSession(scope, mailbox, tally, spamDisk);
  if (runStopped()) return endLine(scope, kRunStoppedLine);
  return filteredLine(scope, run.listed(), tally);
}

// The run itself; returns the line that ended it.
std::string filterRun(const FilterRunScope& scope, const PopMailboxOpener& open) {
  if (!scope.lists.friendListSetUp) return endLine(scope, "You need to set up your FriendList first!");
  if (scope.runStarted) scope.runStarted();
  ProgressReport progress(scope);
  progress(RunProgress::loggingOn());

  std::unique_ptr<PopMailbox> mailbox = open(scope.settings, scope.mailTimeout);
  if (!mailbox->logon()) {
    if (runStopped()) return endLine(scope, kRunStoppedLine);
    platform::beep();
    return endLine(scope, std::string("**Cannot log onto ") + mailbox->protocol() + " server. Will try again in " +
                              std::to_string(scope.settings.CHECK_MIN) + " mins.");
  }
  std::string stopLine;
  const auto lists = readRunLists(scope, stopLine);
  if (!lists) return stopLine;
  progress(RunProgress::listing());
  if (mailbox->fetchesWhileListing()) return overlappedRun(scope, *mailbox, *lists, progress);
  const auto items = judgeListing(scope, *mailbox, *lists);
  if (!items && runStopped()) return endLine(scope, kRunStoppedLine);
  if (!items)
    return endLine(scope, std::string("**Cannot list the messages on the ") + mailbox->protocol() +
                              " server; no mail was filtered.");

  platform::FolderSync spamDisk(scope.folder.spamDir());
  const RunTally tally = filterMessages(scope, *mailbox, *items, progress, spamDisk);
  endSession(scope, *mailbox, tally, spamDisk);
  mailbox.reset();
  if (runStopped()) return endLine(scope, kRunStoppedLine);
  return filteredLine(scope, static_cast<long>(items->size()), tally);
}

}  // namespace

RunListFiles readRunListFiles(const ProgramFolder& folder) {
  const QFileInfo friendFile(QString::fromStdString(listFilePath(folder, FilterList::Friend)));
  return RunListFiles{friendFile.exists() && friendFile.size() >= 8,
                      readListFile(listFilePath(folder, FilterList::Friend)),
                      readListFile(listFilePath(folder, FilterList::Subject)),
                      readListFile(listFilePath(folder, FilterList::Enemy))};
}

void mailFilter(const FilterRunScope& scope, const PopMailboxOpener& open) {
  const EventLog::FileHold logFileOpen(scope.log);  // a line or two for each spam message
  const std::string ended = filterRun(scope, open ? open : popMailboxOpener(scope.mail));
  if (scope.runEnded) scope.runEnded(ended);
}

}  // namespace grelvane
