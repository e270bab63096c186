/*
 * Works out how much of an entry's data the archive holds, and words the problems of data or name
 * indexes that lead outside it.
 */
#include "extract/entry_data.h"

#include <algorithm>
#include <string>

namespace quarnex::extract {

std::uint64_t storedBytesPresent(std::uint32_t dataOffset, std::uint32_t storedSize,
                                 std::uint64_t archiveSize) {
  // Comparing first keeps the subtraction from wrapping. In an archive of 1200 bytes, 300 stored
  // bytes at offset 1000 give 200; at offset 1200 they give 0.
  return dataOffset < archiveSize ? std::min<std::uint64_t>(storedSize, archiveSize - dataOffset)
                                  : 0;
}

Problem entryDataPastEnd(std::uint32_t dataOffset, std::uint32_t storedSize,
                         std::uint64_t archiveSize) {
  return Problem::at("entry data at offset " + std::to_string(dataOffset) + " (" +
                         std::to_string(storedSize) + " bytes) runs past the end of the archive (" +
                         std::to_string(archiveSize) + " bytes)",
                     "entry data", storedSize, dataOffset);
}

Problem nameIndexProblem(const char* which, std::uint16_t index, std::size_t nameCount) {
  return Problem::say(std::string(which) + " name index " + std::to_string(index) +
                      " addresses no name (the archive has " + std::to_string(nameCount) + ")");
}

}  // namespace quarnex::extract
