#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace grelvane::platform {

// The program's rule for waiting.
//
// One thread, the event-loop thread, owns the state: settings, lists, snapshots, row tables, the web session, the
// log. It never waits: not on the network, not on a fixed pause, not in a nested event loop. Work that may wait (a
// POP3 or SMTP session, an HTTP client call, a DNS look-up) is a job on a WorkerThread. A job gets immutable copies
// of what it reads when it is posted, touches nothing of the event-loop thread's, and hands its results back with
// runOnThreadOf (a queued call); log lines it writes go through EventLog::LogWindowAdd, which queues them the same
// way. Code that runs on a worker says so in its header.
//
// Jobs run one at a time, in the order posted, on one thread of their own that has no event loop (blocking sockets
// only). A job that may run long watches stopRequested() between its steps and ends early once it is set.
class WorkerThread {
 public:
  explicit WorkerThread(const char* name);
  // Asks the job under way to stop, drops the jobs not begun and waits for the thread to end.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues `job` after those posted before it. Any thread may post; a job posted after requestStop() is dropped.
  void post(std::function<void()> job);

  // From now on the job under way should end at its next step, and no new job starts. Returns at once.
  void requestStop();
  bool stopRequested() const { return stop_.load(); }
  // The flag itself, for code on the worker that waits in slices (a socket wait) and must notice it.
  const std::atomic<bool>& stopFlag() const { return stop_; }

  // True while a job runs or waits to run.
  bool busy() const;
  // Waits, blocking the caller, until no job runs or waits, or `milliseconds` pass; true when idle. For tests and
  // for the last moment of the closing path, never for the event loop's ordinary work.
  bool waitIdle(int milliseconds) const;

  bool isCurrentThread() const { return QThread::currentThread() == thread_; }
  // The worker whose job the calling thread runs; nullptr on any other thread. Lets code deep in a job (a socket
  // wait) find the stop flag of the worker it runs on.
  static const WorkerThread* current();

 private:
  void runJobs();

  QThread* thread_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;  // a job is under way
  bool ending_ = false;   // the destructor runs: the thread leaves its loop
  std::atomic<bool> stop_{false};
};

// Runs `call` on the thread that `context` belongs to (for the program's objects, the event-loop thread), after the
// calls queued there before it. The context must outlive every worker that may still post to it.
void runOnThreadOf(QObject* context, std::function<void()> call);

// Runs `job` on `worker`, then `done` with its result on the thread of `context`.
template <class Result>
void postJob(WorkerThread& worker, QObject* context, std::function<Result()> job,
             std::function<void(Result)> done) {
  worker.post([context, job = std::move(job), done = std::move(done)]() mutable {
    auto result = std::make_shared<Result>(job());
    runOnThreadOf(context, [done = std::move(done), result] { done(std::move(*result)); });
  });
}

// Whether the caller runs on the thread of the application object (the event loop). True before it exists.
bool onEventLoopThread();
// Ends the process with a message when the caller is not on the event-loop thread: entry points that touch the
// state call it, so a job that reaches into the state fails in a test, not in a user's log.
void requireEventLoopThread(const char* where);

}  // namespace grelvane::platform
