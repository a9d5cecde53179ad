#include "filter/box_batch.h"

#include <QTimer>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/ticked_boxes.h"
#include "mail/mail_client.h"
#include "mail/spambox.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

namespace fs = std::filesystem;

// The spam file of a row; empty when the row's name names no file of the SpamBox.
std::string spamFilePath(const ShownRows& rows, int row, const ProgramFolder& folder) {
  const auto fileName = spamFileOfName(folder.spamDir(), rows.shownUidl.at(row));
  return fileName ? folder.spamFile(*fileName) : std::string();
}

void deleteSpamFile(const ShownRows& rows, int row, const BatchContext& context) {
  const std::string path = spamFilePath(rows, row, context.folder);
  std::error_code error;
  if (!path.empty() && fs::is_regular_file(path, error)) {
    context.log.LogWindowAdd("Delete spam from " + rows.shownFrom.at(row));
    if (fs::remove(path, error)) return;
  }
  context.log.LogWindowAdd("Problem deleting spam file " + rows.shownUidl.at(row) + ".txt");
  context.log.LogWindowAdd("0" + (path.empty() ? context.folder.spamFile(rows.shownUidl.at(row) + ".txt") : path));
}

// True when the server marked the message for deletion.
bool deleteFromInbox(MailClient& inbox, const ShownRows& rows, int row, const BatchContext& context) {
  context.log.LogWindowAdd("Delete mail from " + rows.shownFrom.at(row));
  if (inbox.deleteMessage(rows.shownUidl.at(row))) return true;
  context.log.LogWindowAdd("**Cannot delete mail from " + rows.shownFrom.at(row) + "; it stays on the server.");
  return false;
}

// The deletions take effect only when the server accepts the end of the session.
void inboxRelease(MailClient& inbox, int markedDeletions, const BatchContext& context) {
  if (!inbox.popQuit().quitAccepted && markedDeletions > 0)
    context.log.LogWindowAdd("**The POP3 server did not confirm the deletions; the mail may still be on the server.");
}

std::unique_ptr<MailClient> inboxLogon(const BatchContext& context) {
  auto client = mailClientFor(context.settings, context.mailTimeout);
  if (client->popLogon()) return client;
  platform::beep();
  context.log.LogWindowAdd("**Cannot log onto POP3 server!");
  return nullptr;
}

// A box of a page older than the row table names another message than its row now holds; acting on the row
// would touch a message the user never ticked.
bool isStale(const TickedBox& box, const ShownRows& rows) {
  return box.named && *box.named != rows.shownUidl.at(box.row);
}

// True when the box marked a message on the server for deletion.
bool actOn(const TickedBox& box, MailClient* inbox, const ShownRows& rows, const BatchContext& context) {
  if (isStale(box, rows)) {
    context.log.LogWindowAdd("Skipped " + *box.named + ": the page was out of date; nothing was done to it.");
  } else if (box.restore) {
    const std::string path = spamFilePath(rows, box.row, context.folder);
    if (path.empty()) context.log.LogWindowAdd(unreadableSpamFileLine(rows.shownUidl.at(box.row) + ".txt"));
    else spamRestore(path, context);
  } else if (inbox) {
    return deleteFromInbox(*inbox, rows, box.row, context);
  } else {
    deleteSpamFile(rows, box.row, context);
  }
  return false;
}

}  // namespace

void deleteRestore(const BatchJob& job, EventLog& log) {
  const BatchContext context{job.settings, job.folder, log, job.mailTimeout};
  std::unique_ptr<MailClient> inbox;
  if (job.box == Box::Inbox && !(inbox = inboxLogon(context))) return;
  int markedDeletions = 0;
  for (const TickedBox& ticked : tickedBoxes(job.form))
    if (actOn(ticked, inbox.get(), job.rows, context)) ++markedDeletions;
  if (inbox) inboxRelease(*inbox, markedDeletions, context);
}

std::chrono::milliseconds batchPause(Box box) {
  using std::chrono::milliseconds;
  return box == Box::Inbox ? milliseconds(5000) : milliseconds(2000) + milliseconds(1500);
}

void boxBatchRoute(BatchJob job, const BatchPlace& place, std::function<void()> done) {
  const auto pause = batchPause(job.box);
  // Precise: a coarse timer of seconds may end up to 5% early.
  QTimer::singleShot(pause, Qt::PreciseTimer, place.context,
                     [place, job = std::make_shared<const BatchJob>(std::move(job)), done = std::move(done)] {
                       place.mailWorker.post([job, &log = place.log, context = place.context, done] {
                         deleteRestore(*job, log);
                         platform::runOnThreadOf(context, done);
                       });
                     });
}

}  // namespace grelvane
