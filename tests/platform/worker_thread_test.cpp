/*
 * Checks a worker thread's job order, the return of results to the event loop, stopping, and
 * destruction. Jobs signal the test through atomics, and the test waits until a job has begun
 * before it stops or destroys the worker.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <atomic>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "support/event_wait.h"

namespace grelvane::platform {
namespace {

using grelvane::testing::runEventsUntil;

TEST(WorkerThreadTest, JobsRunInOrderOffTheEventLoopAndHandTheirResultsBack) {
  QObject context;
  WorkerThread worker("test worker");
  // Neither vector needs a lock, as the callbacks run on the event loop's thread. A job on the
  // wrong thread returns -1, so comparing the results checks order and thread at once.
  std::vector<int> results;
  std::vector<bool> doneOnEventLoop;
  for (int i = 0; i < 5; ++i)
    postJob<int>(worker, &context, [i, &worker] { return onEventLoopThread() || !worker.isCurrentThread() ? -1 : i; },
                 [&](int result) {
                   results.push_back(result);
                   doneOnEventLoop.push_back(onEventLoopThread());
                 });
  ASSERT_TRUE(runEventsUntil([&] { return results.size() == 5; }));
  EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(doneOnEventLoop, std::vector<bool>(5, true));
}

TEST(WorkerThreadTest, AStopReachesTheJobUnderWayAndDropsTheJobsNotBegun) {
  WorkerThread worker("test worker");
  std::atomic<bool> started{false};
  // Each job adds its own amount: 1 means only the first ran, 11 that the queued one ran too, 101
  // that the one posted after the stop did.
  std::atomic<int> ran{0};
  worker.post([&] {
    started = true;
    while (!worker.stopRequested()) QThread::msleep(1);
    ++ran;
  });
  worker.post([&] { ran += 10; });
  while (!started) QThread::msleep(1);
  EXPECT_TRUE(worker.busy());
  worker.requestStop();
  worker.post([&] { ran += 100; });
  ASSERT_TRUE(worker.waitIdle(5000));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(worker.busy());
}

TEST(WorkerThreadTest, DestroyingTheWorkerEndsTheJobUnderWayFirst) {
  std::atomic<bool> ended{false};
  std::atomic<bool> started{false};
  {
    // The job loops until a stop is requested, so the destructor has to request it and then wait,
    // or the flag would still be false after the block.
    WorkerThread worker("test worker");
    worker.post([&] {
      started = true;
      while (!worker.stopRequested()) QThread::msleep(1);
      ended = true;
    });
    while (!started) QThread::msleep(1);
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace grelvane::platform
