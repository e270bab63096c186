/*
 * Turns a source that can be read at any offset into a forward-only cursor with bounds checks.
 * Reading and skipping both test the request against the bytes left before they move offset_, and
 * small reads are copied out of one buffered window of the source. The section calls wrap these
 * two and turn a failure into a Problem that gives the section's start, its size and the file's
 * size.
 */
#include "archive/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace quarnex::archive {
namespace {
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
}

ByteReader::ByteReader(const ByteSource& source) : source_(&source), buffer_(kBufferSize) {}

std::uint64_t ByteReader::remaining() const {
  // Compared first because the unsigned subtraction would wrap to a huge count if the offset were
  // past the end.
  return offset_ < source_->size() ? source_->size() - offset_ : 0;
}

bool ByteReader::refill() {
  bufferStart_ = offset_;
  bufferFill_ = source_->readAt(offset_, buffer_.data(), buffer_.size());
  return bufferFill_ > 0;
}

bool ByteReader::read(std::span<std::uint8_t> destination) {
  if (!fits(destination.size())) return false;
  std::size_t done = 0;
  while (done < destination.size()) {
    const bool inBuffer = offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferFill_;
    const std::size_t wanted = destination.size() - done;
    // With 10000 bytes still buffered, a 100000-byte read copies those first, then fetches the
    // other 90000 directly, as they exceed the 65536-byte buffer.
    if (!inBuffer && wanted >= buffer_.size()) {
      // Large sections go straight to their destination.
      const std::size_t got = source_->readAt(offset_, destination.data() + done, wanted);
      offset_ += got;
      return got == wanted;
    }
    // Reached when the source delivers nothing despite its stated size; offset_ then keeps any
    // advance already made.
    if (!inBuffer && !refill()) return false;
    const auto at = static_cast<std::size_t>(offset_ - bufferStart_);
    const std::size_t take = std::min(wanted, bufferFill_ - at);
    std::memcpy(destination.data() + done, buffer_.data() + at, take);
    done += take;
    offset_ += take;
  }
  return true;
}

bool ByteReader::skip(std::uint64_t count) {
  if (!fits(count)) return false;
  // The buffer is left alone: the next read tests whether the new offset still lies inside it.
  offset_ += count;
  return true;
}

std::optional<Problem> ByteReader::readSection(const std::string& what,
                                               std::span<std::uint8_t> destination) {
  const std::uint64_t start = offset_;
  if (read(destination)) return std::nullopt;
  offset_ = start;  // the message names where the section begins
  return pastEnd(what, destination.size());
}

std::optional<Problem> ByteReader::skipSection(const std::string& what, std::uint64_t count) {
  if (skip(count)) return std::nullopt;
  // A failed skip has not moved offset_, so it still marks the section's start.
  return pastEnd(what, count);
}

Problem ByteReader::pastEnd(const std::string& what, std::uint64_t bytes) const {
  return pastEnd(what, bytes, offset_);
}

Problem ByteReader::pastEnd(const std::string& what, std::uint64_t bytes,
                            std::uint64_t start) const {
  return Problem::at(what + " at offset " + std::to_string(start) + " (" + std::to_string(bytes) +
                         " bytes) runs past the end of the file (" + std::to_string(fileSize()) +
                         " bytes)",
                     what, static_cast<std::int64_t>(bytes), start);
}

}  // namespace quarnex::archive
