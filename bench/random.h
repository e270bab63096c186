#pragma once

// The benchmark's corpora are made from a seed: the same bytes on every machine and run.

#include <cstddef>
#include <cstdint>

namespace quarnex::bench {

// xorshift64: fast, and good enough to make data that does not compress.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

}  // namespace quarnex::bench
