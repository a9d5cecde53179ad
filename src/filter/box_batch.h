#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/form_field.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "filter/action_report.h"
#include "filter/shown_rows.h"
#include "filter/spam_restore.h"
#include "platform/worker_thread.h"

namespace grelvane {

enum class Box { Inbox, Spambox };

// What a batch acts on and with: its own copies, taken when the request came in, so that pages built and settings
// saved while it waits and works change nothing of it.
struct BatchJob {
  Box box = Box::Spambox;
  std::vector<FormField> form;  // the fields of the request
  ShownRows rows;  // the row tables of the box page that was sent
  Settings settings;
  ProgramFolder folder;
  int16_t mailTimeout = 30;
  MailServices mail = {};
};

// The batch of a submitted box page: box by box, in the order sent, an "R" box restores the row's spam file
// (whichever box page was sent) and a "D" box deletes the row's message, from the server for the Inbox (all on one
// log-on; the deletions take effect when the batch ends) or its spam file for the SpamBox. A box that names another
// message than its row holds is skipped with a log line. The report says what was done, skipped and failed. Runs on
// the mail worker and touches nothing but the job, the files and the servers; its lines go to `log`.
ActionReport deleteRestore(const BatchJob& job, EventLog& log);

// How long a batch route holds back before the work: the SpamBox batch 2 s and then 1.5 s, the Inbox batch 5 s.
std::chrono::milliseconds batchPause(Box box);

// Where a batch route does its work, and whose thread hears that it ended.
struct BatchPlace {
  platform::WorkerThread& mailWorker;
  QObject* context;
  EventLog& log;
};

// Told, on the event-loop thread, the banner of the batch's report.
using BatchDone = std::function<void(const std::string& banner)>;

// A batch route: waits the box's pause on a timer, which holds back only this answer, then runs the batch on the
// mail worker; `done` runs on the event-loop thread once the batch has ended.
void boxBatchRoute(BatchJob job, const BatchPlace& place, BatchDone done);

}  // namespace grelvane
