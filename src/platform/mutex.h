#pragma once

// A mutex and a condition variable whose rules the compiler checks: a field marked
// GUARDED_BY(mutex_) may only be touched with mutex_ held, and a function marked
// REQUIRES(mutex_) only called so (Clang's thread-safety analysis, -Wthread-safety; other
// compilers read the marks as nothing).

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QUARNEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUARNEX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUARNEX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUARNEX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUARNEX_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) QUARNEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) QUARNEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUARNEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace quarnex::platform {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds the mutex for its scope; unlock() and lock() let it go and take it again within.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// Waits are written as loops over the condition (while (!ready) changed.wait(mutex_);), so
// that the condition is read where the analysis sees the mutex held.
class CondVar {
 public:
  // With `mutex` held: lets it go until notified (or woken spuriously), then takes it again.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();  // still held, by the caller
  }
  void notifyOne() { condition_.notify_one(); }
  void notifyAll() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace quarnex::platform
