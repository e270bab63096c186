#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/problem.h"

namespace quarnex::archive {

// Reads the archive's tables strictly in sequence, through a buffer, so that the many small
// reads of the name tree stay cheap. A read either delivers every byte asked for or
// nothing, and callers check remaining() before trusting any count from the file.
class ByteReader {
 public:
  explicit ByteReader(const ByteSource& source);

  std::uint64_t offset() const { return offset_; }
  std::uint64_t fileSize() const { return source_->size(); }
  std::uint64_t remaining() const;
  bool fits(std::uint64_t count) const { return count <= remaining(); }

  bool read(std::span<std::uint8_t> destination);
  bool skip(std::uint64_t count);

  // Reads a whole section, or reports it as damage named `what` when the file cannot
  // supply all of it.
  std::optional<Problem> readSection(const std::string& what, std::span<std::uint8_t> destination);
  std::optional<Problem> skipSection(const std::string& what, std::uint64_t count);

  // "<what> at offset X (N bytes) runs past the end of the file (S bytes)", about the
  // section `what` of `bytes` bytes at the current offset.
  Problem pastEnd(const std::string& what, std::uint64_t bytes) const;
  // The same about a section that begins at `start`.
  Problem pastEnd(const std::string& what, std::uint64_t bytes, std::uint64_t start) const;

 private:
  bool refill();

  const ByteSource* source_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferFill_ = 0;
};

}  // namespace quarnex::archive
