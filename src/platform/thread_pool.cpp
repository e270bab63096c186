#include "platform/thread_pool.h"

#include <cstdint>
#include <new>
#include <system_error>

namespace quarnex::platform {

ThreadPool::ThreadPool(std::size_t threads, std::size_t headroom, const Prepare& prepare) {
  // A thread that cannot be started, or whose part cannot be had, is one thread less.
  try {
    threads_.reserve(threads);
    for (std::size_t thread = 0; thread < threads; ++thread) {
      prepare(thread);
      // Memory for what the threads allocate while they run jobs, for those started so far,
      // this one and one more, is held while this one's thread and its stack are made, and
      // given back at once: only that moment is checked; nothing is kept for later.
      std::vector<std::uint8_t> room;
      room.reserve((thread + 2) * headroom);
      threads_.emplace_back([this, thread] { work(thread); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

ThreadPool::~ThreadPool() {
  {
    const MutexLock lock(mutex_);
    closed_ = true;
  }
  available_.notifyAll();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadPool::queue(std::span<Job* const> jobs) {
  bool wake = false;
  {
    const MutexLock lock(mutex_);
    queue_.insert(queue_.end(), jobs.begin(), jobs.end());
    backlog_.store(queue_.size());
    wake = waiting_ > 0;
  }
  // One thread is woken here; each thread woken wakes the next while jobs are left (work()).
  // The caller, which plans the jobs and is the one to keep busy, makes one wake-up system
  // call per batch instead of one for every thread.
  if (wake) available_.notifyOne();
}

void ThreadPool::work(std::size_t thread) {
  for (;;) {
    Job* job = nullptr;
    bool more = false;  // jobs are left for a thread that waits
    {
      const MutexLock lock(mutex_);
      ++waiting_;
      while (!closed_ && queue_.empty()) available_.wait(mutex_);
      --waiting_;
      if (queue_.empty()) return;  // closed, and nothing left
      job = queue_.front();
      queue_.pop_front();
      backlog_.store(queue_.size());
      more = !queue_.empty() && waiting_ > 0;
    }
    if (more) available_.notifyOne();
    job->run(thread);
  }
}

}  // namespace quarnex::platform
