#include "extract/extract.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/console_text.h"
#include "extract/entry_path.h"
#include "extract/inflater.h"
#include "extract/summary.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/output_file.h"

namespace quarnex::extract {
namespace {

using archive::FileRecord;
using archive::NameTable;

// Everything one run of extractAll shares across its entries. Entry data moves in large
// blocks through two buffers made once per run; the progress dots still count CHUNK_SIZE
// chunks of stored bytes.
class Extraction {
 public:
  Extraction(const platform::InputFile& archiveFile, const NameTable& names)
      : archiveFile_(archiveFile),
        names_(names),
        inputBlock_(INPUT_BLOCK),
        outputBlock_(OUTPUT_BLOCK) {}

  // Returns false when extraction must end at once (the decompressor could not be set up).
  bool extractEntry(std::size_t index, const FileRecord& record);
  std::uint64_t bytesOut() const { return bytesOut_; }

 private:
  static constexpr std::size_t INPUT_BLOCK = std::size_t{128} << 10;
  static constexpr std::size_t OUTPUT_BLOCK = std::size_t{256} << 10;

  std::optional<std::string> nameAt(std::uint16_t index) const {
    if (index >= names_.size()) return std::nullopt;
    return names_[index];
  }
  void reportIndexSkip(std::size_t entry, const char* which, std::uint16_t index) const;
  // How many of the entry's stored bytes the archive really holds.
  std::uint64_t storedBytesPresent(const FileRecord& record) const;
  std::string pastEndMessage(const FileRecord& record) const;

  std::optional<std::string> copyStored(const FileRecord& record, platform::OutputFile& out);
  std::optional<std::string> inflateDeflated(const FileRecord& record, Inflater& inflater,
                                             platform::OutputFile& out);

  const platform::InputFile& archiveFile_;
  const NameTable& names_;
  DirectoryMaker directories_;
  std::uint64_t bytesOut_ = 0;
  std::vector<std::uint8_t> inputBlock_;
  std::vector<std::uint8_t> outputBlock_;
};

void Extraction::reportIndexSkip(std::size_t entry, const char* which, std::uint16_t index) const {
  platform::consoleWriteLine("entry " + std::to_string(entry) + " skipped: " + which +
                             " name index " + std::to_string(index) +
                             " addresses no name (the archive has " +
                             std::to_string(names_.size()) + ")");
}

std::uint64_t Extraction::storedBytesPresent(const FileRecord& record) const {
  const std::uint64_t wanted =
      record.storedSize > 0 ? static_cast<std::uint64_t>(record.storedSize) : 0;
  const std::uint64_t size = archiveFile_.size();
  return record.dataOffset < size ? std::min<std::uint64_t>(wanted, size - record.dataOffset) : 0;
}

std::string Extraction::pastEndMessage(const FileRecord& record) const {
  return "entry data at offset " + std::to_string(record.dataOffset) + " (" +
         std::to_string(record.storedSize) + " bytes) runs past the end of the archive (" +
         std::to_string(archiveFile_.size()) + " bytes)";
}

// The console shows one dot before the first CHUNK_SIZE chunk of stored bytes and one before
// every (storedSize / DOT_DIVISOR)-th chunk after it. The line is not flushed before its end,
// so all of them can be written at once.
void printDots(std::int32_t storedSize) {
  ProgressDots dots(storedSize);
  std::string line;
  for (std::int32_t remaining = storedSize; remaining > 0;
       remaining -= static_cast<std::int32_t>(std::min<std::int32_t>(remaining, CHUNK_SIZE))) {
    if (dots.dueBeforeChunk()) line.push_back('.');
  }
  platform::consoleWrite(line);
}

// Bytes the archive does not have are never written: the entry then fails. When the output
// could not be created, its bytes still count as handed over, as they always have.
std::optional<std::string> Extraction::copyStored(const FileRecord& record,
                                                  platform::OutputFile& out) {
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t copied = present;
  if (out.isOpen()) copied = out.copyFrom(archiveFile_, record.dataOffset, present);
  bytesOut_ += copied;
  if (out.failed()) return std::nullopt;  // reported when the file is closed
  if (copied < static_cast<std::uint64_t>(std::max(record.storedSize, 0)))
    return pastEndMessage(record);
  return std::nullopt;
}

std::optional<std::string> Extraction::inflateDeflated(const FileRecord& record, Inflater& inflater,
                                                       platform::OutputFile& out) {
  const auto sink = [&](std::span<const std::uint8_t> produced) {
    out.write(produced.data(), produced.size());
    bytesOut_ += produced.size();
  };
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t consumed = 0;
  while (consumed < present) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(present - consumed, inputBlock_.size()));
    const std::size_t got =
        archiveFile_.readAt(record.dataOffset + consumed, inputBlock_.data(), piece);
    if (got == 0) break;
    consumed += got;
    switch (
        inflater.feed(std::span<const std::uint8_t>(inputBlock_.data(), got), outputBlock_, sink)) {
      case Inflater::Status::streamEnd:
        return std::nullopt;  // bytes after the stream produce nothing
      case Inflater::Status::failed:
        return inflater.error();
      case Inflater::Status::needMore:
        break;
    }
  }
  if (consumed < static_cast<std::uint64_t>(std::max(record.storedSize, 0)))
    return pastEndMessage(record);
  // An entry with no stored bytes holds no stream at all and makes an empty file.
  if (record.storedSize > 0) return "zlib stream is cut off";
  return std::nullopt;
}

bool Extraction::extractEntry(std::size_t index, const FileRecord& record) {
  const std::optional<std::string> dirName = nameAt(record.dirNameIndex);
  if (!dirName) {
    reportIndexSkip(index, "directory", record.dirNameIndex);
    return true;
  }
  const std::optional<std::string> fileName = nameAt(record.fileNameIndex);
  if (!fileName) {
    reportIndexSkip(index, "file", record.fileNameIndex);
    return true;
  }
  const std::string dirPath = *dirName + "/";
  const std::string outputPath = dirPath + *fileName;
  const std::string shownPath = consoleSafe(outputPath);
  if (const auto problem = containmentProblem(outputPath)) {
    platform::consoleWriteLine(shownPath + " skipped: " + std::string(*problem));
    return true;
  }

  directories_.makeDirectories(dirPath);
  platform::consoleWrite(shownPath);
  platform::consoleWrite(" inflating ");

  platform::OutputFile out;
  std::optional<std::string> failure;
  if (!out.create(outputPath)) failure = "cannot create the file: " + out.error();

  std::optional<std::string> dataFailure;
  if (record.isDeflated()) {
    const std::unique_ptr<Inflater> inflater = makeInflater();
    if (!inflater->init()) {
      platform::consoleWriteLine("error initializing zlib");
      return false;
    }
    printDots(record.storedSize);
    dataFailure = inflateDeflated(record, *inflater, out);
  } else {
    printDots(record.storedSize);
    dataFailure = copyStored(record, out);
  }
  const bool written = out.close();
  if (!failure) failure = std::move(dataFailure);
  if (!failure && !written) failure = "cannot write the file: " + out.error();

  platform::consoleWriteLine(failure ? "failed: " + *failure : "ok");
  return true;
}

}  // namespace

ExtractResult extractAll(const platform::InputFile& archiveFile, std::int32_t fileCount,
                         const NameTable& names, std::span<const FileRecord> records) {
  const std::uint32_t startTicks = platform::tickCountMs();
  Extraction extraction(archiveFile, names);
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (!extraction.extractEntry(index, records[index])) return ExtractResult::zlibInitFailed;
  }
  platform::consoleWriteLine(
      summaryLine(fileCount, startTicks, platform::tickCountMs(), extraction.bytesOut()));
  return ExtractResult::completed;
}

}  // namespace quarnex::extract
