/*
 * Serves small reads by copying out of one block, refilled from the requested offset whenever a
 * request is not wholly inside it.
 */
#include "read/read_window.h"

#include <algorithm>
#include <cstring>

namespace quarnex::read {

std::size_t ReadWindow::read(const archive::ByteSource& source, std::uint64_t offset,
                             void* destination, std::size_t count) {
  if (count >= SIZE / 4) return source.readAt(offset, destination, count);
  const bool inside = &source == source_ && offset >= start_ && offset - start_ + count <= filled_;
  if (!inside) {
    if (bytes_.empty()) bytes_.resize(SIZE);
    source_ = &source;
    start_ = offset;
    filled_ = source.readAt(offset, bytes_.data(), bytes_.size());
  }
  // Where the source ends inside the window, fewer bytes come, as from the source itself.
  const std::uint64_t skip = offset - start_;
  // A refill leaves skip at 0, so only the source's end shortens a read: 20 bytes wanted at 90 of
  // a 100-byte source give 10, and at 100 give 0.
  const std::size_t available =
      skip < filled_ ? std::min(count, filled_ - static_cast<std::size_t>(skip)) : 0;
  if (available > 0) std::memcpy(destination, bytes_.data() + skip, available);
  return available;
}

}  // namespace quarnex::read
