// The pool of threads that runs jobs it knows nothing of, on its own.

#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace quarnex::platform {
namespace {

// A job that notes, on the thread that runs it, its number in that thread's list.
struct Noted final : ThreadPool::Job {
  std::size_t number = 0;
  std::vector<std::vector<std::size_t>>* taken = nullptr;
  std::atomic<std::size_t>* done = nullptr;
  void run(std::size_t thread) override {
    (*taken)[thread].push_back(number);
    done->fetch_add(1);
  }
};

// Every job added is run once, by one of the threads, first come first served; threads that
// wait for jobs are woken by those added, and by the pool's end. (A wake that is missing
// hangs here.)
TEST(ThreadPoolTest, EveryJobRunsOnceOnOneThreadAndTheEndEndsTheWaits) {
  constexpr std::size_t JOBS = 7000;
  std::vector<std::vector<std::size_t>> taken(4);
  std::atomic<std::size_t> done = 0;
  std::vector<Noted> jobs(JOBS);
  {
    ThreadPool pool(taken.size(), 0, [](std::size_t) {});
    ASSERT_EQ(pool.threads(), taken.size());
    // The threads wait for jobs first, and again once every job is run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<ThreadPool::Job*> batch;
    for (std::size_t number = 0; number < JOBS; ++number) {
      jobs[number].number = number;
      jobs[number].taken = &taken;
      jobs[number].done = &done;
      batch.push_back(&jobs[number]);
      if (batch.size() == 7) {
        pool.add(batch);
        batch.clear();
      }
    }
    pool.add(batch);
    while (done.load() < JOBS) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::size_t> all;
  for (const std::vector<std::size_t>& mine : taken) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));  // first come, first served
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::size_t> expected(JOBS);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
}

// One thread waiting alone is woken by one job added, and by the pool's end; a job still
// queued at the end is run before the threads end.
TEST(ThreadPoolTest, ALoneWaitingThreadIsWokenByOneJobAndByTheEnd) {
  struct Promised final : ThreadPool::Job {
    std::promise<std::size_t> ran;
    void run(std::size_t thread) override { ran.set_value(thread); }
  };
  Promised first;
  Promised last;
  {
    ThreadPool pool(1, 0, [](std::size_t) {});
    ASSERT_EQ(pool.threads(), 1U);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ThreadPool::Job* one[] = {&first};
    pool.add(one);
    EXPECT_EQ(first.ran.get_future().get(), 0U);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ThreadPool::Job* two[] = {&last};
    pool.add(two);
  }
  const std::future<std::size_t> future = last.ran.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// Jobs added together while every thread waits reach as many threads as there are jobs,
// however the threads are woken: here no job ends before all of them have begun. (A thread
// left asleep with jobs queued fails this after the wait below.)
TEST(ThreadPoolTest, JobsAddedTogetherRunOnAsManyWaitingThreadsAtOnce) {
  constexpr std::size_t THREADS = 4;
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t count = 0;
  };
  struct Meets final : ThreadPool::Job {
    Meeting* meeting = nullptr;
    std::promise<std::pair<std::size_t, bool>> outcome;  // its thread, whether all met
    void run(std::size_t thread) override {
      std::unique_lock lock(meeting->mutex);
      ++meeting->count;
      meeting->arrived.notify_all();
      const bool met = meeting->arrived.wait_for(lock, std::chrono::seconds(10),
                                                 [this] { return meeting->count == THREADS; });
      outcome.set_value({thread, met});
    }
  };
  Meeting meeting;
  std::vector<Meets> jobs(THREADS);
  std::vector<ThreadPool::Job*> batch;
  for (Meets& job : jobs) {
    job.meeting = &meeting;
    batch.push_back(&job);
  }
  std::vector<std::size_t> threads;
  {
    ThreadPool pool(THREADS, 0, [](std::size_t) {});
    ASSERT_EQ(pool.threads(), THREADS);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // every thread waits
    pool.add(batch);
    for (Meets& job : jobs) {
      const auto [thread, met] = job.outcome.get_future().get();
      EXPECT_TRUE(met);
      threads.push_back(thread);
    }
  }
  std::sort(threads.begin(), threads.end());
  EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
}

// Without threads, each job runs at once, on the calling thread, as thread 0; a thread
// whose part cannot be had is one thread less, and those before it run.
TEST(ThreadPoolTest, NoThreadRunsJobsHereAndAPartThatCannotBeHadMeansFewerThreads) {
  struct Here final : ThreadPool::Job {
    std::thread::id ranOn;
    std::size_t thread = 99;
    void run(std::size_t number) override {
      ranOn = std::this_thread::get_id();
      thread = number;
    }
  };
  ThreadPool none(0, 0, [](std::size_t) {});
  EXPECT_EQ(none.threads(), 0U);
  Here here;
  ThreadPool::Job* jobs[] = {&here};
  none.add(jobs);
  EXPECT_EQ(here.ranOn, std::this_thread::get_id());
  EXPECT_EQ(here.thread, 0U);

  std::vector<std::size_t> prepared;
  ThreadPool fewer(5, 0, [&prepared](std::size_t thread) {
    if (thread == 2) throw std::bad_alloc();
    prepared.push_back(thread);
  });
  EXPECT_EQ(fewer.threads(), 2U);
  EXPECT_EQ(prepared, (std::vector<std::size_t>{0, 1}));
  std::vector<std::vector<std::size_t>> taken(2);
  std::atomic<std::size_t> done = 0;
  std::vector<Noted> work(20);
  std::vector<ThreadPool::Job*> added;
  for (std::size_t number = 0; number < work.size(); ++number) {
    work[number].number = number;
    work[number].taken = &taken;
    work[number].done = &done;
    added.push_back(&work[number]);
  }
  fewer.add(added);
  while (done.load() < work.size()) std::this_thread::yield();
  EXPECT_EQ(taken[0].size() + taken[1].size(), work.size());
}

}  // namespace
}  // namespace quarnex::platform
