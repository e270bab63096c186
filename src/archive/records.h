#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quarnex::archive {

inline constexpr std::size_t ARCHIVE_HEADER_SIZE = 20;
inline constexpr std::size_t SKIP_RECORD_SIZE = 8;
inline constexpr std::size_t NAME_BLOCK_HEADER_SIZE = 20;
inline constexpr std::size_t FILE_RECORD_SIZE = 24;
inline constexpr std::uint32_t METHOD_DEFLATED = 5;

// Opens every archive: the magic "bfs1", two words nobody interprets, and the counts of the
// two fixed-size tables.
struct ArchiveHeader {
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t headerWordA = 0;
  std::uint32_t headerWordB = 0;
  std::int32_t fileCount = 0;
  // Records of 8 bytes that follow the header and carry nothing this tool needs.
  std::uint32_t skipTableCount = 0;
};

// Five positions from one common origin; only their differences are meaningful: they give
// the sizes of the sections of the name block.
struct NameBlockHeader {
  std::int32_t nameBlockEnd = 0;
  std::int32_t offsetTableStart = 0;
  std::int32_t lengthTableStart = 0;
  std::int32_t treeStart = 0;
  std::int32_t nameDataStart = 0;
};

// One archived file. `dataOffset` and `storedSize` are unsigned so that archives and entries
// up to 4 GiB can be addressed, and the name indices are unsigned so all 65,536 names of a
// table are reachable.
struct FileRecord {
  std::uint32_t method = 0;
  std::uint32_t dataOffset = 0;
  std::int32_t declaredSize = 0;
  std::uint32_t storedSize = 0;
  std::uint32_t recordWordE = 0;
  std::uint16_t dirNameIndex = 0;
  std::uint16_t fileNameIndex = 0;

  bool isDeflated() const { return method == METHOD_DEFLATED; }
};

ArchiveHeader parseArchiveHeader(std::span<const std::uint8_t, ARCHIVE_HEADER_SIZE> bytes);
NameBlockHeader parseNameBlockHeader(std::span<const std::uint8_t, NAME_BLOCK_HEADER_SIZE> bytes);
FileRecord parseFileRecord(std::span<const std::uint8_t, FILE_RECORD_SIZE> bytes);

// The magic is compared byte for byte: no case folding and no terminating zero.
bool hasArchiveMagic(const ArchiveHeader& header);

}  // namespace quarnex::archive
