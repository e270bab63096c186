// The window of entries planned and not yet reported, and the queue that hands them to the
// workers, on their own.

#include "extract/ordered_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "extract/work_queue.h"
#include "platform/mutex.h"

namespace quarnex::extract {
namespace {

TEST(OrderedWindowTest, ItemsAreFoundByTheirNumberUntilRetiredAndStayWhereTheyAre) {
  OrderedWindow<std::size_t> window;
  for (std::size_t number = 0; number < 5; ++number) window.add() = number;
  window.retireOldest();
  window.retireOldest();
  EXPECT_EQ(window.firstNumber(), 2U);
  EXPECT_EQ(window.size(), 3U);
  EXPECT_EQ(window.find(1), nullptr);  // retired
  EXPECT_EQ(window.find(5), nullptr);  // not yet added
  ASSERT_NE(window.find(3), nullptr);
  EXPECT_EQ(*window.find(3), 3U);
  EXPECT_EQ(window.oldest(), 2U);
  EXPECT_EQ(window[2], 4U);

  // What was found stays where it is as the window grows at one end and shrinks at the other.
  const std::size_t* three = window.find(3);
  for (std::size_t number = 5; number < 5000; ++number) window.add() = number;
  window.retireOldest();
  EXPECT_EQ(window.find(3), three);
  EXPECT_EQ(*three, 3U);

  while (!window.empty()) window.retireOldest();
  EXPECT_EQ(window.firstNumber(), 5000U);
  EXPECT_EQ(window.find(4999), nullptr);
  window.add() = 5000;
  ASSERT_NE(window.find(5000), nullptr);
  EXPECT_EQ(*window.find(5000), 5000U);
}

// Every item pushed is taken once, by one of the workers; workers that wait on an empty
// queue are woken by what is pushed, and by closing it. (A wake that is missing hangs here.)
TEST(WorkQueueTest, EveryItemGoesToOneWorkerAndClosingEndsTheWaits) {
  platform::Mutex mutex;
  WorkQueue<std::size_t> queue;
  std::vector<std::vector<std::size_t>> taken(4);
  std::vector<std::thread> workers;
  for (std::vector<std::size_t>& mine : taken) {
    workers.emplace_back([&mutex, &queue, &mine] {
      for (;;) {
        const platform::MutexLock lock(mutex);
        const std::optional<std::size_t> item = queue.take(mutex);
        if (!item) return;
        mine.push_back(*item);
      }
    });
  }
  const auto takenSoFar = [&mutex, &taken] {
    const platform::MutexLock lock(mutex);
    std::size_t count = 0;
    for (const std::vector<std::size_t>& mine : taken) count += mine.size();
    return count;
  };
  // The workers wait on the empty queue first, and again once every item is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::size_t> batch(7);
  for (std::size_t first = 0; first < 7000; first += batch.size()) {
    std::iota(batch.begin(), batch.end(), first);
    const platform::MutexLock lock(mutex);
    queue.push(batch);
  }
  while (takenSoFar() < 7000) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    const platform::MutexLock lock(mutex);
    queue.close();
  }
  for (std::thread& worker : workers) worker.join();

  std::vector<std::size_t> all;
  for (const std::vector<std::size_t>& mine : taken) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));  // first come, first served
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::size_t> expected(7000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(all, expected);
}

// One worker waiting alone on the empty queue is woken by one item pushed, and by closing
// the queue: the worker is known to wait once the main thread holds the lock after seeing
// it enter (it lets the lock go only in its wait). A wake that is missing hangs here.
TEST(WorkQueueTest, ALoneWaitingWorkerIsWokenByOneItemAndByClosing) {
  for (const bool closing : {false, true}) {
    platform::Mutex mutex;
    WorkQueue<int> queue;
    bool entering = false;
    std::optional<int> taken = -1;
    std::thread worker([&] {
      const platform::MutexLock lock(mutex);
      entering = true;
      taken = queue.take(mutex);
    });
    for (;;) {
      const platform::MutexLock lock(mutex);
      if (!entering) continue;
      if (closing) {
        queue.close();
      } else {
        queue.push(std::vector<int>{7});
      }
      break;
    }
    worker.join();
    EXPECT_EQ(taken, closing ? std::nullopt : std::optional<int>(7));
  }
}

}  // namespace
}  // namespace quarnex::extract
