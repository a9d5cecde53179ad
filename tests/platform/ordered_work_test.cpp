/*
 * Checks a pool that runs jobs on other threads and gives back their results in the order they
 * were handed over. hand queues a job, takeNext returns the oldest result, and nextReady and
 * pending tell about the queue without taking from it.
 */
#include "platform/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace grelvane::platform {
namespace {

// The first job waits until every later one has finished: the results still come back in the order handed over,
// and the oldest counts as not ready while it runs, whatever finished after it.
TEST(OrderedWorkTest, ResultsComeInTheOrderHandedOverWhenLaterJobsFinishFirst) {
  constexpr int kJobs = 4;
  std::promise<void> laterOnesDone, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> laterFinished{0};
  std::mutex mutex;
  std::vector<int> finishOrder;
  const auto finished = [&](int job) {
    const std::lock_guard lock(mutex);
    finishOrder.push_back(job);
  };
  OrderedWork<int> work(kJobs);
  // Job 0 holds its thread until release is set, so the later jobs can finish only if another
  // thread runs them.
  work.hand([&, released] {
    released.wait();
    finished(0);
    return 0;
  });
  for (int job = 1; job < kJobs; ++job)
    work.hand([&, job] {
      finished(job);
      // Only the job that brings the count to 3 sets the promise; setting it twice would throw.
      if (++laterFinished == kJobs - 1) laterOnesDone.set_value();
      return job * 10;
    });
  laterOnesDone.get_future().wait();
  EXPECT_FALSE(work.nextReady());
  // Finished jobs stay pending until their results are taken, so all four still count.
  EXPECT_EQ(work.pending(), static_cast<std::size_t>(kJobs));
  release.set_value();
  std::vector<int> results;
  while (work.pending() > 0) results.push_back(work.takeNext());
  EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30}));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(finishOrder.back(), 0);
}

TEST(OrderedWorkTest, JobsRunOffTheHandingThreadAndOwnWhatTheyWereGiven) {
  const std::thread::id handing = std::this_thread::get_id();
  OrderedWork<bool> work(2);
  for (int i = 0; i < 20; ++i)
    work.hand([text = std::make_unique<std::string>(std::to_string(i)), handing, i] {
      // The unique_ptr makes the job move-only, so hand must accept a callable that cannot be
      // copied.
      return std::this_thread::get_id() != handing && *text == std::to_string(i);
    });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(work.takeNext()) << i;
}

TEST(OrderedWorkTest, DestroyingThePoolRunsEveryJobHandedOver) {
  // Declared outside the block so that it outlives the pool, whose destructor still runs jobs that
  // use it.
  std::atomic<int> ran{0};
  {
    OrderedWork<int> work(3);
    for (int i = 0; i < 50; ++i)
      work.hand([&ran] {
        std::this_thread::yield();
        return ++ran;
      });
  }
  EXPECT_EQ(ran, 50);
}

}  // namespace
}  // namespace grelvane::platform
