#include "base/event_log.h"

#include <unistd.h>

#include <QMetaMethod>
#include <QThread>
#include <cstdio>

#include "base/ascii_text.h"
#include "base/log_text.h"
#include "base/time_text.h"
#include "platform/private_files.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

constexpr std::size_t kSessionIdLength = 64;

void removeMarkerAndId(std::string& line, const std::string& marker) {
  const std::size_t at = ascii::findIgnoringCase(line, marker);
  if (at != std::string::npos) line.erase(at, marker.size() + kSessionIdLength);
}

}  // namespace

EventLog::EventLog(std::string logFilePath, std::size_t windowTextLimit)
    : logFilePath_(std::move(logFilePath)), windowTextLimit_(windowTextLimit) {}

std::string EventLog::timestamp(std::time_t when) { return twelveHourText(when, false, " ").value_or(""); }

std::string EventLog::maskSessionIds(std::string line) {
  removeMarkerAndId(line, "?s=");
  removeMarkerAndId(line, "&s=");
  return line;
}

EventLog::~EventLog() { closeFile(); }

// False when the call was queued to the log's own thread, where it runs later in the order sent.
bool EventLog::onOwnThread(std::function<void()> call) {
  if (QThread::currentThread() == thread()) return true;
  platform::runOnThreadOf(this, std::move(call));
  return false;
}

void EventLog::LogWindowAdd(const std::string& message) {
  if (QThread::currentThread() != thread()) return queueFromOtherThread(message);
  std::string line = maskSessionIds(stampNow() + logSafeText(message));
  line += "\r\n";
  windowText_ += line;
  dropOldestLines();
  // The file first: a handler of the signal that logs a line of its own puts it after this one in both.
  appendToFile(line);
  if (isSignalConnected(QMetaMethod::fromSignal(&EventLog::lineAppended)))
    Q_EMIT lineAppended(QString::fromStdString(line));
}

// The lines of other threads wait in one queue, taken in by one call on the log's own thread for all that came
// meanwhile: a run on a worker logs thousands of lines, and a queued call of its own for each cost the run more
// than the line itself. The call is queued with the first line of a batch, under the lock: a line that joins the
// batch of another thread is then in before any call that its own thread queues after it.
void EventLog::queueFromOtherThread(const std::string& message) {
  const std::lock_guard lock(queueMutex_);
  queued_.push_back(message);
  if (queued_.size() == 1) platform::runOnThreadOf(this, [this] { takeQueuedLines(); });
}

void EventLog::takeQueuedLines() {
  std::vector<std::string> lines;
  {
    const std::lock_guard lock(queueMutex_);
    lines.swap(queued_);
  }
  for (const std::string& line : lines) LogWindowAdd(line);
}

// A run logs thousands of lines in a second: the stamp is made once for each second.
const std::string& EventLog::stampNow() {
  const std::time_t now = std::time(nullptr);
  if (stamp_.empty() || now != stampTime_) {
    stamp_ = "[" + timestamp(now) + "] ";
    stampTime_ = now;
  }
  return stamp_;
}

// Cuts at a line start, down to three quarters of the limit, so the cut happens once in many lines.
void EventLog::dropOldestLines() {
  if (windowText_.size() <= windowTextLimit_) return;
  const std::size_t keep = windowTextLimit_ / 4 * 3;
  const std::size_t lineStart = windowText_.find("\r\n", windowText_.size() - keep);
  windowText_.erase(0, lineStart == std::string::npos ? windowText_.size() : lineStart + 2);
}

void EventLog::replaceWindowText(const std::string& text) {
  windowText_ = text;
  Q_EMIT windowTextReplaced(QString::fromStdString(text));
}

void EventLog::holdFile() {
  if (onOwnThread([this] { holdFile(); })) ++fileHolds_;
}

void EventLog::releaseFile() {
  if (!onOwnThread([this] { releaseFile(); })) return;
  if (fileHolds_ > 0 && --fileHolds_ == 0) closeFile();
}

void EventLog::closeFile() {
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = -1;
}

void EventLog::appendToFile(const std::string& line) {
  if (fileFd_ < 0) fileFd_ = platform::openForAppending(logFilePath_);
  const bool written = fileFd_ >= 0 && platform::appendTo(fileFd_, line);
  // A file that failed is opened afresh for the next line, which may find it writable again.
  if (!written || fileHolds_ == 0) closeFile();
  if (written) {
    fileErrorReported_ = false;
    return;
  }
  // The line is in the window already; say once on standard error that the file is not being written.
  if (!fileErrorReported_)
    std::fprintf(stderr, "Grelvane: cannot write the log file %s\n", logFilePath_.c_str());
  fileErrorReported_ = true;
}

}  // namespace grelvane
