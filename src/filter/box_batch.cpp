/*
 * Carries out the ticks of a submitted box page. boxBatchRoute waits out the pause on a timer,
 * posts deleteRestore to the mail worker and hands the report's banner back on the context's
 * thread. deleteRestore passes its helpers one BatchContext that points to its local report, and
 * they add their sentences there. For the Inbox the log-on comes before the first box and
 * inboxRelease after the last, since a marked deletion counts as done only once the session's end
 * is accepted.
 */
#include "filter/box_batch.h"

#include <QTimer>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/action_report.h"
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

// A successful removal returns early; a file that is not there and one that cannot be removed each
// add their own failed sentence, then share the two log lines at the end.
void deleteSpamFile(const ShownRows& rows, int row, const BatchContext& context) {
  const std::string path = spamFilePath(rows, row, context.folder);
  const std::string& from = rows.shownFrom.at(row);
  const std::string notDeleted = "Not deleted: the spam file " + rows.shownUidl.at(row) + ".txt ";
  std::error_code error;
  // With an error_code the check returns false instead of throwing, so a path whose status cannot
  // be read is handled like a missing file.
  if (!path.empty() && fs::is_regular_file(path, error)) {
    context.log.LogWindowAdd("Delete spam from " + from);
    if (fs::remove(path, error)) return context.report->done.push_back("Deleted from the SpamBox: spam from " + from);
    context.report->failed.push_back(notDeleted + "could not be removed: " + error.message() + ".");
  } else {
    context.report->failed.push_back(notDeleted + "is not in the SpamBox.");
  }
  context.log.LogWindowAdd("Problem deleting spam file " + rows.shownUidl.at(row) + ".txt");
  context.log.LogWindowAdd("0" + (path.empty() ? context.folder.spamFile(rows.shownUidl.at(row) + ".txt") : path));
}

// The senders of the messages that the server marked for deletion.
using MarkedDeletions = std::vector<std::string>;

// Only marks the message: an accepted deletion adds its sender to `marked` and nothing to the
// report yet. A refusal is reported at once and does not stop the boxes that follow.
void deleteFromInbox(MailClient& inbox, const ShownRows& rows, int row, const BatchContext& context,
                     MarkedDeletions& marked) {
  const std::string& from = rows.shownFrom.at(row);
  context.log.LogWindowAdd("Delete mail from " + from);
  if (inbox.deleteMessage(rows.shownUidl.at(row))) return marked.push_back(from);
  context.log.LogWindowAdd("**Cannot delete mail from " + from + "; it stays on the server.");
  context.report->failed.push_back(std::string("Not deleted: the ") + inbox.mailProtocol() +
                                   " server refused to delete mail from " + from + "; it stays there.");
}

// The deletions take effect only when the server accepts the end of the session, so only then are they reported.
void inboxRelease(MailClient& inbox, const MarkedDeletions& marked, const BatchContext& context) {
  // The session is ended even when nothing was marked. If the end is not accepted, three marked
  // mails give one failed sentence and no done ones; with none marked the report stays as it is.
  if (inbox.popQuit().quitAccepted) {
    for (const std::string& from : marked) context.report->done.push_back("Deleted from the server: mail from " + from);
  } else if (!marked.empty()) {
    const std::string line = std::string("The ") + inbox.mailProtocol() +
                             " server did not confirm the deletions; the mail may still be on the server.";
    context.log.LogWindowAdd("**" + line);
    context.report->failed.push_back(line);
  }
}

// Null means that the log-on failed and that the log and the report already say why, so the caller
// has only to stop.
std::unique_ptr<MailClient> inboxLogon(const BatchContext& context) {
  auto client = mailClientFor(context.settings, context.mailTimeout, context.mail);
  if (client->popLogon()) return client;
  platform::beep();
  const std::string protocol = client->mailProtocol();
  context.log.LogWindowAdd("**Cannot log onto " + protocol + " server!");
  const std::string failed = "cannot log onto the " + protocol + " server";
  context.report->failed.push_back("Nothing was done: " + logonFailure(protocol, failed, client->popLogonFault()));
  return nullptr;
}

// A box of a page older than the row table names another message than its row now holds; acting on the row
// would touch a message the user never ticked.
bool isStale(const TickedBox& box, const ShownRows& rows) {
  return box.named && *box.named != rows.shownUidl.at(box.row);
}

// The order of the tests matters: a stale box must be ruled out before its row is used, and a
// restore is chosen before looking at `inbox`, because it works on a spam file even when an Inbox
// page was sent.
void actOn(const TickedBox& box, MailClient* inbox, const ShownRows& rows, const BatchContext& context,
           MarkedDeletions& marked) {
  if (isStale(box, rows)) {
    const std::string line = "Skipped " + *box.named + ": the page was out of date; nothing was done to it.";
    context.log.LogWindowAdd(line);
    context.report->skipped.push_back(line);
  } else if (box.restore) {
    const std::string path = spamFilePath(rows, box.row, context.folder);
    if (path.empty()) unreadableSpamFileReport(context, rows.shownUidl.at(box.row) + ".txt");
    else spamRestore(path, context);
  } else if (inbox) {
    deleteFromInbox(*inbox, rows, box.row, context, marked);
  } else {
    deleteSpamFile(rows, box.row, context);
  }
}

}  // namespace

ActionReport deleteRestore(const BatchJob& job, EventLog& log) {
  ActionReport report;
  const BatchContext context{job.settings, job.folder, log, job.mailTimeout, &report, job.mail};
  std::unique_ptr<MailClient> inbox;
  // Stopping here on a failed log-on lets actOn take a null `inbox` to mean the SpamBox; otherwise
  // Inbox ticks would go on to delete spam files.
  if (job.box == Box::Inbox && !(inbox = inboxLogon(context))) return report;
  const std::vector<TickedBox> boxes = tickedBoxes(job.form);
  // No early return here: an Inbox session is already open and still has to be ended below.
  if (boxes.empty()) report.skipped.push_back("No message was ticked; nothing was done.");
  MarkedDeletions marked;
  for (const TickedBox& ticked : boxes) actOn(ticked, inbox.get(), job.rows, context, marked);
  if (inbox) inboxRelease(*inbox, marked, context);
  return report;
}

std::chrono::milliseconds batchPause(Box box) {
  using std::chrono::milliseconds;
  return box == Box::Inbox ? milliseconds(5000) : milliseconds(2000) + milliseconds(1500);
}

void boxBatchRoute(BatchJob job, const BatchPlace& place, BatchDone done) {
  const auto pause = batchPause(job.box);
  // Precise: a coarse timer of seconds may end up to 5% early.
  QTimer::singleShot(pause, Qt::PreciseTimer, place.context,
                     [place, job = std::make_shared<const BatchJob>(std::move(job)), done = std::move(done)] {
                       // The timer's lambda may be gone when the worker runs, so this one holds
                       // its own share of the job and a reference to the log itself, which must
                       // outlive the batch.
                       place.mailWorker.post([job, &log = place.log, context = place.context, done] {
                         const std::string banner = deleteRestore(*job, log).text();
                         platform::runOnThreadOf(context, [done, banner] { done(banner); });
                       });
                     });
}

}  // namespace grelvane
