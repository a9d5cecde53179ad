/*
 * Runs posted jobs one after another on a thread of their own and queues calls back to Qt's
 * threads. post() fills the queue and runJobs() empties it, both under mutex_; changed_ wakes the
 * worker for new jobs or the end, and waitIdle() when a job is done. stop_ is set once and never
 * cleared, so a stopped worker takes no more jobs.
 */
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace grelvane::platform {
namespace {

thread_local const WorkerThread* currentWorker = nullptr;

}  // namespace

WorkerThread::WorkerThread(const char* name) {
  thread_ = QThread::create([this] { runJobs(); });
  thread_->setObjectName(QString::fromUtf8(name));
  thread_->start();
}

WorkerThread::~WorkerThread() {
  requestStop();
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_->wait();
  delete thread_;
}

void WorkerThread::post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    // Checked under the lock that requestStop() holds while it clears the queue, so no job slips
    // in after the clearing.
    if (stop_.load() || ending_) return;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void WorkerThread::requestStop() {
  {
    const std::lock_guard lock(mutex_);
    stop_.store(true);
    jobs_.clear();
  }
  changed_.notify_all();
}

bool WorkerThread::busy() const {
  const std::lock_guard lock(mutex_);
  return running_ || !jobs_.empty();
}

bool WorkerThread::waitIdle(int milliseconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return !running_ && jobs_.empty(); });
}

const WorkerThread* WorkerThread::current() { return currentWorker; }

void WorkerThread::runJobs() {
  currentWorker = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the pop, so busy() never misses a job between the queue and its
    // run.
    running_ = true;
    lock.unlock();
    // Runs unlocked, so that the job itself can call post() or requestStop().
    job();
    job = nullptr;  // what the job held goes on this thread, not under the lock
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void runOnThreadOf(QObject* context, std::function<void()> call) {
  QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

bool onEventLoopThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

void requireEventLoopThread(const char* where) {
  if (onEventLoopThread()) return;
  std::fprintf(stderr, "Grelvane: %s was called off the event-loop thread\n", where);
  std::abort();
}

}  // namespace grelvane::platform
