#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarnex::base {

// Copies `count` bytes of `source` (anything with readAt(offset, into, count) -> got) from
// `offset` on through `scratch`, the caller's memory, reused from copy to copy: each piece
// goes to `take(bytes, size)`, which says whether to go on. Stops early where the source
// has no more (a short read). Returns how many bytes were read and taken.
template <typename Source, typename Take>
std::uint64_t copyThroughScratch(const Source& source, std::uint64_t offset, std::uint64_t count,
                                 std::span<unsigned char> scratch, Take take) {
  std::uint64_t done = 0;
  while (done < count) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, scratch.size()));
    const std::size_t got = source.readAt(offset + done, scratch.data(), piece);
    if (got > 0 && !take(scratch.data(), got)) break;
    done += got;
    if (got < piece) break;
  }
  return done;
}

}  // namespace quarnex::base
