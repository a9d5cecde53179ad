#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <unordered_set>

#include "filter/mail_filter.h"
#include "filter/verdict.h"
#include "mail/pop_mailbox.h"
#include "platform/folder_sync.h"
#include "platform/ordered_work.h"

namespace grelvane {

// What a run keeps of each listed message once it is judged: enough to log it and to fetch it. A run of many
// messages never holds their listed header fields all at once.
struct RunItem {
  int number = 0;
  std::string uidl, from;
  Verdict verdict;
};

// Spam whose text goes into the SpamBox: only a UIDL that names a spam file lets it.
bool goesToSpamBox(const RunItem& item);

// What became of the run's spam.
struct RunTally {
  long copied = 0;     // in the SpamBox, whether or not deleted from the server
  int notCopied = 0;   // left on the server because no complete spam file could be made
  int marked = 0;      // marked for deletion
};

// The judged messages of a run on their way, in listing order: the spam into the SpamBox and, outside test mode,
// off the server. The thread that reads the mailbox fetches each spam message and hands its text over to a few
// writer threads, which make its spam file and put it in place while the next messages come in. A message's lines
// are logged, and the message is marked for deletion (its DELE goes out with the next commands), only once its
// file is in place or has failed, in listing order: no DELE goes out before its file is in place, and the log
// reads as if the messages went one by one. The files reach the disk in batches as they are placed, and all of
// them before QUIT (the run's FolderSync, after finish()), since the deletions take effect only then.
//
// The writers run the jobs of platform::OrderedWork: each owns the text (or the draft) it writes and shares nothing
// else with the reading thread, which alone logs, marks and keeps the tally. Messages in flight are bounded by
// count and by the bytes held; a message bigger than kHeldMost is streamed into its draft by the reading thread
// itself, as it arrives, and never held whole.
class SpamTransfer {
 public:
  // Told after each message whose lines are logged: how many are, and how many spam files are in place.
  using Progress = std::function<void(long done, long copied)>;
  static constexpr std::size_t kHeldMost = 1024 * 1024;
  static constexpr std::size_t kMostInFlight = 64;
  static constexpr std::size_t kMostBytesInFlight = 8 * 1024 * 1024;

  // Each file placed counts towards the background syncs of `spamDisk`.
  SpamTransfer(const FilterRunScope& scope, PopMailbox& mailbox, Progress progress, int writers,
               platform::FolderSync& spamDisk);
  // The next judged message in listing order: logged at once when nothing before it is due, else in its turn.
  // Spam that names a file is fetched with the mailbox's fetchNext(), or with `read` when its fetch is already
  // on its way.
  void take(const RunItem& item);
  void take(const RunItem& item, const MailClient::FetchRead& read);
  // Waits for the writers and logs every message still due: then the tally is the run's.
  const RunTally& finish();

 private:
  // A message taken whose lines are not logged yet.
  struct Due {
    const RunItem* item = nullptr;
    Transfer end = Transfer::Done;  // of its fetch, for spam that names a file
    bool written = false;           // handed to the writers, whose result comes in its turn
    std::string from = {};          // as the fetched message gives it
    std::size_t heldBytes = 0;
    std::size_t size = 0;  // of the message's text
  };

  void fetch(const RunItem& item, const MailClient::FetchRead& read);
  void finishReady();
  void finishNext();
  void finishSpam(const Due& due);
  void placed(const Due& due);

  const FilterRunScope& scope_;
  PopMailbox& mailbox_;
  Progress progress_;
  platform::FolderSync& spamDisk_;
  RunTally tally_;
  long done_ = 0;
  std::deque<Due> due_;
  std::size_t bytesInFlight_ = 0;
  std::unordered_multiset<std::string> uidlsInFlight_;  // a UIDL given out twice is written in listing order
  platform::OrderedWork<bool> writers_;  // last: its destructor waits for the jobs still under way
};

}  // namespace grelvane
