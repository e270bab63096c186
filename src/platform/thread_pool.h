#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace quarnex::platform {

// Threads that run jobs they know nothing of, first come first served (as zstd's pool does).
// What a job is, when it may start and what its end means are its owner's business: a job
// tells its owner itself that it is done, before it returns. With no thread at all, add()
// runs each job at once on the calling thread, as thread 0.
//
// Who wakes whom: add() wakes one thread waiting for a job, and a thread that takes a job
// wakes the next while more wait; the destructor wakes all of them.
class ThreadPool {
 public:
  class Job {
   public:
    // On thread `thread` (0 up to threads() - 1; 0 on the calling thread where there are none).
    virtual void run(std::size_t thread) = 0;

   protected:
    ~Job() = default;
  };
  // Makes what thread `thread` will need, just before it starts; throwing std::bad_alloc
  // leaves the pool with the threads started so far.
  using Prepare = std::function<void(std::size_t thread)>;

  // Starts up to `threads` threads, fewer where the system will not start more, or where
  // `prepare` or `headroom` bytes for each thread started, this one and one more, cannot be
  // had as it starts (threads() says how many). The headroom is only looked at then, and
  // given back at once: it keeps a thread from starting that would leave those there are
  // too little memory for their jobs.
  ThreadPool(std::size_t threads, std::size_t headroom, const Prepare& prepare);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Lets the threads run what is queued, then ends them.
  ~ThreadPool();

  std::size_t threads() const { return threads_.size(); }
  // Queues the jobs, in order (none must be queued twice at once); with no thread, runs them.
  void add(std::span<Job* const> jobs) {
    if (!threads_.empty()) {
      queue(jobs);
      return;
    }
    for (Job* job : jobs) job->run(0);
  }
  // How many jobs wait for a thread (a snapshot: a job added or taken meanwhile may show).
  std::size_t backlog() const { return backlog_.load(); }

 private:
  void queue(std::span<Job* const> jobs);
  void work(std::size_t thread);

  Mutex mutex_;
  CondVar available_;
  std::deque<Job*> queue_ GUARDED_BY(mutex_);
  std::size_t waiting_ GUARDED_BY(mutex_) = 0;  // threads waiting for a job
  bool closed_ GUARDED_BY(mutex_) = false;
  std::atomic<std::size_t> backlog_ = 0;  // queue_.size(), for backlog()
  std::vector<std::thread> threads_;
};

}  // namespace quarnex::platform
