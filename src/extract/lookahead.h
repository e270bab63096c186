#pragma once

#include <cstddef>
#include <deque>

namespace quarnex::extract {

// Items numbered in the order they are added (0, 1, 2, ...), held from the oldest not yet
// retired to the newest: the entries planned and not yet reported. An item stays where it
// is (references to it stay valid) until it is retired, however the lookahead grows. One
// thread's own.
template <typename T>
class Lookahead {
 public:
  // Adds an item, numbered one past the newest.
  T& add() {
    ++count_;
    return items_.emplace_back();
  }
  // The item numbered `number`, or nothing once it is retired or before it is added.
  T* find(std::size_t number) {
    if (number < first_ || number - first_ >= count_) return nullptr;
    return &items_[number - first_];
  }
  T& oldest() { return items_.front(); }
  void retireOldest() {
    items_.pop_front();
    --count_;
    ++first_;
  }
  // The items by their place in the lookahead, oldest first.
  T& operator[](std::size_t place) { return items_[place]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The number of the oldest item (of the next one added, when the lookahead is empty).
  std::size_t firstNumber() const { return first_; }

 private:
  std::deque<T> items_;
  std::size_t count_ = 0;  // items_.size(), which a deque counts from its blocks each time
  std::size_t first_ = 0;
};

}  // namespace quarnex::extract
