#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/byte_source.h"

namespace quarnex::read {

// Small reads of one thread served from one larger read. The entries of a many-file
// archive lie one after the other, mostly a few kilobytes each: a system call per entry
// costs more than copying them out of a block read once. Reads as large as a quarter of
// the block go straight to the source. Not for several threads at once.
class ReadWindow {
 public:
  static constexpr std::size_t SIZE = std::size_t{128} << 10;

  // Up to `count` bytes of `source` at `offset`: exactly what source.readAt() would give.
  std::size_t read(const archive::ByteSource& source, std::uint64_t offset, void* destination,
                   std::size_t count);

 private:
  std::vector<std::uint8_t> bytes_;  // taken when first needed
  const archive::ByteSource* source_ = nullptr;
  std::uint64_t start_ = 0;  // where in the source bytes_ begins
  std::size_t filled_ = 0;   // how much of bytes_ holds the source's bytes
};

// `source` read through `window`. The file behind it, if any, is still offered for copies
// the OS makes itself, which callers use for large pieces only.
class WindowedSource final : public archive::ByteSource {
 public:
  WindowedSource(const archive::ByteSource& source, ReadWindow& window)
      : source_(source), window_(window) {}
  std::uint64_t size() const override { return source_.size(); }
  std::size_t readAt(std::uint64_t offset, void* destination, std::size_t count) const override {
    return window_.read(source_, offset, destination, count);
  }
  const platform::InputFile* file() const override { return source_.file(); }

 private:
  const archive::ByteSource& source_;
  ReadWindow& window_;
};

}  // namespace quarnex::read
