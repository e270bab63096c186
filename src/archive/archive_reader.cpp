#include "archive/archive_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "archive/byte_reader.h"

namespace quarnex::archive {
namespace {

ArchiveRead damaged(const std::optional<Problem>& status) {
  ArchiveRead read;
  read.outcome = ArchiveRead::Outcome::damaged;
  read.damage = *status;
  return read;
}

// The header is taken as far as the source has it (the rest stays zero), so that a short
// file is told apart by its magic: foreign files are rejected, cut-off archives damaged.
std::optional<Problem> readHeader(ByteReader& reader, const ByteSource& source,
                                  ArchiveHeader& header) {
  std::array<std::uint8_t, ARCHIVE_HEADER_SIZE> bytes{};
  const std::uint64_t available = reader.remaining();
  const bool whole = reader.read(bytes);
  if (!whole && available > 0) source.readAt(0, bytes.data(), static_cast<std::size_t>(available));
  header = parseArchiveHeader(bytes);
  if (whole || !hasArchiveMagic(header)) return std::nullopt;
  return Problem::at("header is cut off after " + std::to_string(available) + " of " +
                         std::to_string(bytes.size()) + " bytes",
                     "header", static_cast<std::int64_t>(available), 0);
}

std::optional<Problem> readFileRecords(ByteReader& reader, std::int32_t fileCount,
                                       std::vector<FileRecord>& records) {
  const std::uint64_t count = fileCount > 0 ? static_cast<std::uint64_t>(fileCount) : 0;
  const std::uint64_t bytes = count * FILE_RECORD_SIZE;
  const std::string what = "record table of " + std::to_string(count) + " records";
  if (!reader.fits(bytes)) return reader.pastEnd(what, bytes);
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    // Only in an archive of more than 4 GiB, which a 32-bit build cannot hold in memory:
    // refused whole rather than cut to what a 32-bit size can say.
    if (bytes > std::numeric_limits<std::size_t>::max()) {
      return Problem::at(
          what + " (" + std::to_string(bytes) + " bytes) is more than this build can hold", what,
          static_cast<std::int64_t>(bytes), reader.offset());
    }
  }
  // Read a piece at a time, so that the table is held once, as records, and never also as
  // its bytes.
  static constexpr std::size_t PIECE_RECORDS = 4096;
  std::vector<std::uint8_t> piece(
      static_cast<std::size_t>(std::min<std::uint64_t>(count, PIECE_RECORDS)) * FILE_RECORD_SIZE);
  const std::uint64_t start = reader.offset();
  records.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t left = count; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE_RECORDS));
    const std::span<std::uint8_t> bytesNow(piece.data(), now * FILE_RECORD_SIZE);
    if (!reader.read(bytesNow)) return reader.pastEnd(what, bytes, start);
    for (std::size_t at = 0; at < bytesNow.size(); at += FILE_RECORD_SIZE) {
      records.push_back(parseFileRecord(
          std::span<const std::uint8_t, FILE_RECORD_SIZE>(&bytesNow[at], FILE_RECORD_SIZE)));
    }
    left -= now;
  }
  return std::nullopt;
}

}  // namespace

ArchiveRead readArchive(const ByteSource& source) {
  ByteReader reader(source);
  ArchiveRead read;
  ArchiveTables& archive = read.tables;
  if (std::optional<Problem> status = readHeader(reader, source, archive.header); status) {
    return damaged(status);
  }
  if (!hasArchiveMagic(archive.header)) return read;  // notAnArchive
  // The skipped table carries nothing this tool uses; it is stepped over, never held.
  const std::uint64_t skipped = archive.header.skipTableCount;
  if (std::optional<Problem> status = reader.skipSection(
          "skipped table of " + std::to_string(skipped) + " records", skipped * SKIP_RECORD_SIZE);
      status) {
    return damaged(status);
  }
  if (std::optional<Problem> status = readNameBlock(reader, archive.tree, archive.names); status) {
    return damaged(status);
  }
  if (std::optional<Problem> status =
          readFileRecords(reader, archive.header.fileCount, archive.records);
      status) {
    return damaged(status);
  }
  read.outcome = ArchiveRead::Outcome::read;
  return read;
}

}  // namespace quarnex::archive
