/*
 * Decodes the archive's fixed-size records field by field, each from its own byte offset, so the
 * padding and member order of the structs play no part. The spans' fixed extents make the caller
 * supply exactly one record's bytes. Values are passed on as read: a signed count or position may
 * be negative, and the magic is tested only by hasArchiveMagic(), after parsing.
 */
#include "archive/records.h"

#include <algorithm>

#include "archive/byte_order.h"

namespace quarnex::archive {

ArchiveHeader parseArchiveHeader(std::span<const std::uint8_t, ARCHIVE_HEADER_SIZE> bytes) {
  ArchiveHeader header;
  std::copy_n(bytes.begin(), header.magic.size(), header.magic.begin());
  header.headerWordA = loadU32(&bytes[4]);
  header.headerWordB = loadU32(&bytes[8]);
  header.fileCount = loadI32(&bytes[12]);
  header.skipTableCount = loadU32(&bytes[16]);
  return header;
}

NameBlockHeader parseNameBlockHeader(std::span<const std::uint8_t, NAME_BLOCK_HEADER_SIZE> bytes) {
  NameBlockHeader header;
  header.nameBlockEnd = loadI32(&bytes[0]);
  header.offsetTableStart = loadI32(&bytes[4]);
  header.lengthTableStart = loadI32(&bytes[8]);
  header.treeStart = loadI32(&bytes[12]);
  header.nameDataStart = loadI32(&bytes[16]);
  return header;
}

FileRecord parseFileRecord(std::span<const std::uint8_t, FILE_RECORD_SIZE> bytes) {
  FileRecord record;
  record.method = loadU32(&bytes[0]);
  record.dataOffset = loadU32(&bytes[4]);
  record.declaredSize = loadI32(&bytes[8]);
  record.storedSize = loadU32(&bytes[12]);
  record.recordWordE = loadU32(&bytes[16]);
  // Two 16-bit indices fill bytes 20 to 23, completing the 24 of FILE_RECORD_SIZE.
  record.dirNameIndex = loadU16(&bytes[20]);
  record.fileNameIndex = loadU16(&bytes[22]);
  return record;
}

bool hasArchiveMagic(const ArchiveHeader& header) {
  constexpr std::array<std::uint8_t, 4> expected{'b', 'f', 's', '1'};
  return header.magic == expected;
}

}  // namespace quarnex::archive
