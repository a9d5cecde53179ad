#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace grelvane::platform {

// Jobs that one thread hands over, run by a few threads of their own, whose results that thread takes back in the
// order it handed the jobs over, however the threads finish. A job runs on one of the pool's threads: it owns what
// it works on (moved in with it) and shares nothing mutable with the thread that handed it over. The handing thread
// bounds the jobs in flight itself (pending(), takeNext()), so that what the jobs hold stays bounded.
template <class Result>
class OrderedWork {
 public:
  explicit OrderedWork(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { runJobs(); });
  }
  // Runs every job handed over to its end (their results are dropped), then ends the threads.
  ~OrderedWork() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Queues a job (a callable giving a Result; it may hold what cannot be copied).
  template <class Job>
  void hand(Job&& job) {
    std::packaged_task<Result()> task(std::forward<Job>(job));
    results_.push_back(task.get_future());
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    changed_.notify_one();
  }

  // The jobs handed over whose results have not been taken.
  std::size_t pending() const { return results_.size(); }
  // Whether the oldest of them has its result.
  bool nextReady() const {
    return !results_.empty() && results_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // The result of the oldest job, waiting for it when it is not there yet. Only while pending() is not 0.
  Result takeNext() {
    std::future<Result> next = std::move(results_.front());
    results_.pop_front();
    return next.get();
  }

 private:
  void runJobs() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::packaged_task<Result()> task = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      task();
      task = {};  // what the job held goes on this thread, outside the lock
      lock.lock();
    }
  }

  std::deque<std::future<Result>> results_;  // the handing thread's alone, in the order handed over
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<Result()>> jobs_;
  bool ending_ = false;
  std::vector<std::thread> threads_;  // last: they start once everything they use is made
};

}  // namespace grelvane::platform
