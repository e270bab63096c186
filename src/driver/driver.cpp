#include "driver/driver.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/byte_reader.h"
#include "archive/name_block.h"
#include "archive/name_tree.h"
#include "archive/records.h"
#include "extract/extract.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "platform/process.h"

namespace quarnex::driver {
namespace {

using archive::ArchiveHeader;
using archive::ByteReader;
using archive::FileRecord;
using archive::NameTable;
using archive::NameTree;
using archive::ReadStatus;

constexpr const char* BANNER = "Tovimar quarnex.exe, alpha2";
constexpr const char* USAGE = "Usage: quarnex.exe <FILE>.bfs";
constexpr const char* INVALID_FILE = "File is no valid bfs1 (flatout2) file!";
constexpr const char* DAMAGED = "Archive is damaged: ";

// The archive file and the reader that walks its tables in sequence.
struct ArchiveInput {
  explicit ArchiveInput(platform::InputFile opened) : file(std::move(opened)) {}
  platform::InputFile file;
  ByteReader reader{file};
};

// The one archive of a run. Members come into being in the order they are declared, each
// at most once, and a run that stops early leaves the later ones absent.
struct ArchiveState {
  std::unique_ptr<ArchiveInput> input;
  std::optional<ArchiveHeader> header;
  std::optional<NameTree> tree;
  std::optional<NameTable> names;
  std::optional<std::vector<FileRecord>> records;
};

ArchiveState state;

int reportDamage(const ReadStatus& status) {
  platform::consoleWriteLine(DAMAGED + status.damage());
  return -1;
}

// A file that cannot be opened is kept as an input with nothing in it: it reads as an
// empty file, which fails the magic test like any other foreign file.
void openArchive(const std::string& path) {
  state.input = std::make_unique<ArchiveInput>(platform::InputFile::open(path));
}

// Returns 0 when the magic matched and the skipped table was consumed, -1 otherwise (the
// archive was rejected or is damaged; the reason has been written).
int readHeader() {
  ByteReader& reader = state.input->reader;
  std::array<std::uint8_t, archive::ARCHIVE_HEADER_SIZE> bytes{};
  const std::uint64_t available = reader.remaining();
  const bool whole = reader.read(bytes);
  if (!whole && available > 0) {
    // Keep what the file has; the missing bytes stay zero.
    state.input->file.readAt(0, bytes.data(), static_cast<std::size_t>(available));
  }
  state.header = archive::parseArchiveHeader(bytes);
  if (!archive::hasArchiveMagic(*state.header)) {
    platform::consoleWrite(INVALID_FILE);  // the run's last words: flushed at exit
    return -1;
  }
  if (!whole) {
    return reportDamage(ReadStatus::damaged("header is cut off after " + std::to_string(available) +
                                            " of " + std::to_string(bytes.size()) + " bytes"));
  }
  // The skipped table carries nothing this tool uses; it is stepped over, never held.
  const std::uint64_t count = state.header->skipTableCount;
  const ReadStatus skipped = reader.skipSection(
      "skipped table of " + std::to_string(count) + " records", count * archive::SKIP_RECORD_SIZE);
  return skipped.isOk() ? 0 : reportDamage(skipped);
}

int readNameBlock() {
  state.tree.emplace();
  state.names.emplace();
  const ReadStatus status = archive::readNameBlock(state.input->reader, *state.tree, *state.names);
  return status.isOk() ? 0 : reportDamage(status);
}

// A count of 0 or less means no records. The table is read only when the file holds all of
// it, so no record is ever made up.
int readFileRecords() {
  ByteReader& reader = state.input->reader;
  const std::int32_t fileCount = state.header->fileCount;
  const std::uint64_t count = fileCount > 0 ? static_cast<std::uint64_t>(fileCount) : 0;
  const std::uint64_t bytes = count * archive::FILE_RECORD_SIZE;
  const std::string what = "record table of " + std::to_string(count) + " records";
  if (!reader.fits(bytes))
    return reportDamage(ReadStatus::damaged(reader.pastEndMessage(what, bytes)));

  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    // Only in an archive of more than 4 GiB, which a 32-bit build cannot hold in memory:
    // refused whole rather than cut to what a 32-bit size can say.
    if (bytes > SIZE_MAX) {
      return reportDamage(ReadStatus::damaged(what + " (" + std::to_string(bytes) +
                                              " bytes) is more than this build can hold"));
    }
  }
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
  if (const ReadStatus status = reader.readSection(what, raw); !status.isOk()) {
    return reportDamage(status);
  }
  auto& records = state.records.emplace();
  records.reserve(static_cast<std::size_t>(count));
  for (std::size_t at = 0; at < raw.size(); at += archive::FILE_RECORD_SIZE) {
    records.push_back(
        archive::parseFileRecord(std::span<const std::uint8_t, archive::FILE_RECORD_SIZE>(
            &raw[at], archive::FILE_RECORD_SIZE)));
  }
  return 0;
}

void extractAll() {
  extract::extractAll(state.input->file, state.header->fileCount, *state.names, *state.records);
}

void releaseArchive() {
  state.header.reset();
  state.names.reset();
  state.records.reset();
  state.tree.reset();
  state.input.reset();  // closes the archive
}

}  // namespace

int runMain(int argc, const char* const* argv) {
  platform::prepareProcess();
  platform::consoleWriteLine(BANNER);
  if (argc != 2) {
    platform::consoleWriteLine(USAGE);
    std::exit(1);
  }
  const std::string path = argv[1];
  platform::consoleWriteLine("Unpacking " + path);

  openArchive(path);
  if (readHeader() == 0 && readNameBlock() == 0 && readFileRecords() == 0) extractAll();
  releaseArchive();
  return 0;
}

}  // namespace quarnex::driver
