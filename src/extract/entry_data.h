#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/problem.h"

namespace quarnex::extract {

// How many of an entry's `storedSize` bytes from `dataOffset` an archive of `archiveSize`
// bytes really holds: bytes it does not have are never made up.
std::uint64_t storedBytesPresent(std::uint32_t dataOffset, std::uint32_t storedSize,
                                 std::uint64_t archiveSize);
// The entry's data runs past the end of the archive.
Problem entryDataPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize,
                         std::uint64_t archiveSize);
// A directory or file name index (`which`) that addresses no name of the `nameCount`.
Problem nameIndexProblem(const char* which, std::uint16_t index, std::size_t nameCount);

}  // namespace quarnex::extract
