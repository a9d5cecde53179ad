// What one log line costs a filter run: 20,000 lines like a run's ("Removing spam from ...") with the log file held
// open, logged on the log's own thread (as a run on that thread logs them) and from a worker, whose lines the event
// loop takes in afterwards; beside them the bare append of the same bytes to a file. Best of five, in microseconds
// per line. No servers needed.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 20000;
constexpr int kTries = 5;

std::vector<std::string> runLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back("Removing spam from Offers <offers" + std::to_string(i) + "@junk.example>");
  return lines;
}

double microsecondsPerLine(const std::function<void()>& logAll) {
  double best = 1e9;
  for (int i = 0; i < kTries; ++i) {
    const auto start = Clock::now();
    logAll();
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kLines);
  }
  return best;
}

void onOwnThread(const std::string& folder, const std::vector<std::string>& lines) {
  EventLog log(folder + "/own.log");
  const double each = microsecondsPerLine([&] {
    const EventLog::FileHold held(log);
    for (const std::string& line : lines) log.LogWindowAdd(line);
  });
  std::printf("%-44s %7.2f us\n", "on the log's thread, file held", each);
}

// The worker's share (queueing the lines) and the event loop's (taking them in), as a run on the mail worker.
void fromAWorker(const std::string& folder, const std::vector<std::string>& lines) {
  EventLog log(folder + "/worker.log");
  platform::WorkerThread worker("bench worker");
  double workerShare = 1e9;
  const double whole = microsecondsPerLine([&] {
    bool done = false;
    worker.post([&] {
      const auto start = Clock::now();
      const EventLog::FileHold held(log);
      for (const std::string& line : lines) log.LogWindowAdd(line);
      workerShare = std::min(workerShare, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kLines);
      platform::runOnThreadOf(&log, [&done] { done = true; });
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  });
  std::printf("%-44s %7.2f us\n", "from a worker: the worker's share", workerShare);
  std::printf("%-44s %7.2f us\n", "from a worker: until the event loop has them", whole);
}

void bareAppend(const std::string& folder, const std::vector<std::string>& lines) {
  const int fd = ::open((folder + "/bare.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const double each = microsecondsPerLine([&] {
    for (const std::string& line : lines) {
      const std::string text = "[01-04-27 09:00 PM] " + line + "\r\n";
      if (::write(fd, text.data(), text.size()) < 0) std::puts("write failed");
    }
  });
  ::close(fd);
  std::printf("%-44s %7.2f us\n", "a bare write of each line", each);
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  const auto lines = grelvane::runLines();
  std::printf("One log line of a filter run, %d lines, best of %d\n", grelvane::kLines, grelvane::kTries);
  grelvane::onOwnThread(folder.path().toStdString(), lines);
  grelvane::fromAWorker(folder.path().toStdString(), lines);
  grelvane::bareAppend(folder.path().toStdString(), lines);
  return 0;
}
