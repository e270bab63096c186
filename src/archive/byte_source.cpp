/*
 * Copies a range out of the span, cut to what it holds: at offset 8 of 10 bytes, a request for 5
 * gets 2.
 */
#include "archive/byte_source.h"

#include <algorithm>
#include <cstring>

namespace quarnex::archive {

std::size_t MemorySource::readAt(std::uint64_t offset, void* destination, std::size_t count) const {
  if (offset >= bytes_.size()) return 0;
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t take = std::min(count, bytes_.size() - at);
  if (take > 0) std::memcpy(destination, bytes_.data() + at, take);
  return take;
}

}  // namespace quarnex::archive
