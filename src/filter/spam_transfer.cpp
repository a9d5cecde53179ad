#include "filter/spam_transfer.h"

#include <memory>
#include <string_view>
#include <utility>

#include "mail/spambox.h"

namespace grelvane {
namespace {

// A spam message as it arrives: held for a writer, or, once it outgrows SpamTransfer::kHeldMost, streamed into a
// draft of its own on the reading thread, so that a big message is never held whole.
class ArrivingSpam {
 public:
  ArrivingSpam(std::string spamDir, std::string uidl) : spamDir_(std::move(spamDir)), uidl_(std::move(uidl)) {}

  void append(std::string_view line) {
    if (draft_) {
      draft_->append(line);
      return;
    }
    text_.append(line);
    if (text_.size() <= SpamTransfer::kHeldMost) return;
    draft_ = std::make_unique<SpamFileDraft>(spamDir_, uidl_);
    draft_->append(text_);
    std::string().swap(text_);
  }
  std::size_t heldBytes() const { return text_.size(); }
  std::size_t size() const { return draft_ ? draft_->size() : text_.size(); }

  // The writer's job: the spam file made and put in place; false when it could not be, and then no file of the
  // message is left.
  auto writeJob() {
    return [spamDir = std::move(spamDir_), uidl = std::move(uidl_), text = std::move(text_),
            draft = std::move(draft_)]() mutable {
      if (!draft) {
        draft = std::make_unique<SpamFileDraft>(spamDir, uidl);
        draft->append(text);
      }
      return draft->complete() && draft->commitUnsynced().has_value();
    };
  }

 private:
  std::string spamDir_, uidl_;
  std::string text_;
  std::unique_ptr<SpamFileDraft> draft_;
};

}  // namespace

bool goesToSpamBox(const RunItem& item) { return item.verdict.spam && spamFileName(item.uidl).has_value(); }

SpamTransfer::SpamTransfer(const FilterRunScope& scope, PopMailbox& mailbox, Progress progress, int writers,
                           platform::FolderSync& spamDisk)
    : scope_(scope), mailbox_(mailbox), progress_(std::move(progress)), spamDisk_(spamDisk), writers_(writers) {}

void SpamTransfer::take(const RunItem& item) {
  take(item, [this](const auto& sink) { return mailbox_.fetchNext(sink); });
}

void SpamTransfer::take(const RunItem& item, const MailClient::FetchRead& read) {
  if (goesToSpamBox(item)) fetch(item, read);
  else due_.push_back({&item});
  finishReady();
  while (due_.size() > kMostInFlight || bytesInFlight_ > kMostBytesInFlight) finishNext();
}

const RunTally& SpamTransfer::finish() {
  while (!due_.empty()) finishNext();
  return tally_;
}

// Streams one spam message in; a complete one goes to the writers. Two files of one UIDL are placed in listing
// order, so that the earlier message keeps the plain name.
void SpamTransfer::fetch(const RunItem& item, const MailClient::FetchRead& read) {
  ArrivingSpam arriving(scope_.folder.spamDir(), item.uidl);
  const StreamedFetch fetched = read([&arriving](std::string_view line) { arriving.append(line); });
  Due due{&item, fetched.end, fetched.end == Transfer::Done, fetched.from, arriving.heldBytes(), arriving.size()};
  if (due.written) {
    while (uidlsInFlight_.count(item.uidl)) finishNext();
    uidlsInFlight_.insert(item.uidl);
    bytesInFlight_ += due.heldBytes;
    writers_.hand(arriving.writeJob());
  }
  due_.push_back(std::move(due));
}

// Logs the messages at the front whose fate is known, without waiting.
void SpamTransfer::finishReady() {
  while (!due_.empty() && (!due_.front().written || writers_.nextReady())) finishNext();
}

// Logs the oldest message taken, waiting for its file when it is still being written.
void SpamTransfer::finishNext() {
  const Due due = std::move(due_.front());
  due_.pop_front();
  const std::string verdictLine = verdictLogLine(due.item->verdict, senderShown(due.item->from));
  if (!verdictLine.empty()) scope_.log.LogWindowAdd(verdictLine);
  if (due.item->verdict.spam) finishSpam(due);
  progress_(++done_, tally_.copied);
}

void SpamTransfer::finishSpam(const Due& due) {
  if (!spamFileName(due.item->uidl)) {
    scope_.log.LogWindowAdd("**Spam from " + senderShown(due.item->from) +
                            " stays on the server: its UIDL cannot name a spam file.");
    ++tally_.notCopied;
    return;
  }
  if (due.end == Transfer::TooLong)
    scope_.log.LogWindowAdd(std::string("**The ") + mailbox_.protocol() +
                            " server sent more for a message than its size allows; the session was ended.");
  const bool inPlace = due.written && writers_.takeNext();
  if (due.written) {
    uidlsInFlight_.erase(uidlsInFlight_.find(due.item->uidl));
    bytesInFlight_ -= due.heldBytes;
  }
  if (inPlace) placed(due);
  else ++tally_.notCopied;
}

// Outside test mode the message is marked for deletion now that its complete spam file is in place.
void SpamTransfer::placed(const Due& due) {
  spamDisk_.filePlaced(due.size);
  scope_.log.LogWindowAdd("Removing spam from " + senderShown(due.from));
  ++tally_.copied;
  if (scope_.testMode) {
    scope_.log.LogWindowAdd("**TEST MODE: Msg copied to SpamBox, not removed from InBox");
    return;
  }
  mailbox_.markForDeletion(due.item->number);
  ++tally_.marked;
}

}  // namespace grelvane
