#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/mutex.h"

namespace quarnex::extract {

// Work handed from one thread to several workers, first come first served. It has no lock
// of its own: its owner declares it GUARDED_BY the owner's mutex, so that a worker records
// what it finished and takes its next item in one step, under one lock.
// Who wakes whom: push() wakes the workers waiting in take(), and close() all of them.
template <typename T>
class WorkQueue {
 public:
  template <typename Items>
  void push(const Items& items) {
    items_.insert(items_.end(), std::begin(items), std::end(items));
    if (waiting_ > 0) available_.notifyAll();
  }
  // No item comes any more: take() answers nothing once the queue is empty.
  void close() {
    closed_ = true;
    available_.notifyAll();
  }
  // With `held` (the owner's mutex, which guards the queue) held: waits until an item comes
  // or the queue is closed; the oldest item, or nothing when it is closed and empty.
  std::optional<T> take(platform::Mutex& held) REQUIRES(held) {
    ++waiting_;
    while (!closed_ && items_.empty()) available_.wait(held);
    --waiting_;
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // Whether take() would wait now.
  bool wouldWait() const { return items_.empty() && !closed_; }
  std::size_t size() const { return items_.size(); }

 private:
  std::deque<T> items_;
  platform::CondVar available_;
  std::size_t waiting_ = 0;
  bool closed_ = false;
};

}  // namespace quarnex::extract
