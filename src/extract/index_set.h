#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnex::extract {

// A set of table indexes, one bit each up to the largest put in: an eighth of a byte an
// entry at most, whatever entries it holds.
class IndexSet {
 public:
  void insert(std::size_t index) {
    if (index / WORD_BITS >= words_.size()) words_.resize(index / WORD_BITS + 1, 0);
    words_[index / WORD_BITS] |= std::uint64_t{1} << (index % WORD_BITS);
  }
  bool contains(std::size_t index) const {
    return index / WORD_BITS < words_.size() &&
           (words_[index / WORD_BITS] >> (index % WORD_BITS) & 1) != 0;
  }

 private:
  static constexpr std::size_t WORD_BITS = 64;
  std::vector<std::uint64_t> words_;
};

}  // namespace quarnex::extract
