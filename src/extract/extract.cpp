#include "extract/extract.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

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

void writeLine(std::string_view text) {
  platform::consoleWrite(text);
  platform::consoleEndLine();
}

// What a consumer of an entry's chunks says after each chunk.
struct ChunkVerdict {
  bool wantsMore = true;
  std::optional<std::string> failure;
};

// Everything one run of extractAll shares across its entries.
class Extraction {
 public:
  Extraction(const platform::InputFile& archiveFile, const NameTable& names)
      : archiveFile_(archiveFile), names_(names) {}

  // Returns false when extraction must end at once (the decompressor could not be set up).
  bool extractEntry(std::size_t index, const FileRecord& record);
  std::uint64_t bytesOut() const { return bytesOut_; }

 private:
  std::optional<std::string> nameAt(std::uint16_t index) const {
    if (index >= names_.size()) return std::nullopt;
    return names_[index];
  }
  void reportIndexSkip(std::size_t entry, const char* which, std::uint16_t index) const;

  template <typename Consume>
  std::optional<std::string> walkChunks(const FileRecord& record, Consume consume);
  std::optional<std::string> copyStored(const FileRecord& record, platform::OutputFile& out);
  std::optional<std::string> inflateDeflated(const FileRecord& record, Inflater& inflater,
                                             platform::OutputFile& out);

  const platform::InputFile& archiveFile_;
  const NameTable& names_;
  std::uint64_t bytesOut_ = 0;
  std::array<std::uint8_t, CHUNK_SIZE> inputChunk_{};
  std::array<std::uint8_t, CHUNK_SIZE> outputChunk_{};
};

void Extraction::reportIndexSkip(std::size_t entry, const char* which, std::uint16_t index) const {
  writeLine("entry " + std::to_string(entry) + " skipped: " + which + " name index " +
            std::to_string(index) + " addresses no name (the archive has " +
            std::to_string(names_.size()) + ")");
}

// Reads the entry's stored bytes in CHUNK_SIZE pieces, printing the progress dots, and hands
// each piece to `consume`. Bytes the archive does not have are never handed on: the entry
// then fails, and so does it when the consumer fails. Once the consumer wants no more, the
// remaining chunks only count for the dots.
template <typename Consume>
std::optional<std::string> Extraction::walkChunks(const FileRecord& record, Consume consume) {
  ProgressDots dots(record.storedSize);
  std::int32_t remaining = record.storedSize;
  std::uint64_t position = record.dataOffset;
  bool reading = true;
  std::optional<std::string> failure;
  while (remaining > 0) {
    if (dots.dueBeforeChunk()) platform::consoleWrite(".");
    const auto chunk = static_cast<std::size_t>(std::min<std::int32_t>(remaining, CHUNK_SIZE));
    remaining -= static_cast<std::int32_t>(chunk);
    if (!reading) continue;

    const std::size_t got = archiveFile_.readAt(position, inputChunk_.data(), chunk);
    ChunkVerdict verdict = consume(std::span<const std::uint8_t>(inputChunk_.data(), got));
    if (verdict.wantsMore && got < chunk) {
      verdict = {false, "entry data at offset " + std::to_string(record.dataOffset) + " (" +
                            std::to_string(record.storedSize) +
                            " bytes) runs past the end of the archive (" +
                            std::to_string(archiveFile_.size()) + " bytes)"};
    }
    position += got;
    reading = verdict.wantsMore;
    if (verdict.failure) failure = std::move(verdict.failure);
  }
  return failure;
}

std::optional<std::string> Extraction::copyStored(const FileRecord& record,
                                                  platform::OutputFile& out) {
  return walkChunks(record, [&](std::span<const std::uint8_t> chunk) {
    out.write(chunk.data(), chunk.size());
    bytesOut_ += chunk.size();
    return ChunkVerdict{};
  });
}

std::optional<std::string> Extraction::inflateDeflated(const FileRecord& record, Inflater& inflater,
                                                       platform::OutputFile& out) {
  bool ended = false;
  const auto sink = [&](std::span<const std::uint8_t> produced) {
    out.write(produced.data(), produced.size());
    bytesOut_ += produced.size();
  };
  std::optional<std::string> failure =
      walkChunks(record, [&](std::span<const std::uint8_t> chunk) -> ChunkVerdict {
        switch (inflater.feed(chunk, outputChunk_, sink)) {
          case Inflater::Status::streamEnd:
            ended = true;
            return {false, std::nullopt};  // bytes after the stream produce nothing
          case Inflater::Status::failed:
            return {false, inflater.error()};
          case Inflater::Status::needMore:
            break;
        }
        return {};
      });
  // An entry with no stored bytes holds no stream at all and makes an empty file.
  if (!failure && !ended && record.storedSize > 0) failure = "zlib stream is cut off";
  return failure;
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
    writeLine(shownPath + " skipped: " + std::string(*problem));
    return true;
  }

  makeDirectories(dirPath);
  platform::consoleWrite(shownPath);
  platform::consoleWrite(" inflating ");

  platform::OutputFile out;
  std::optional<std::string> failure;
  if (!out.create(outputPath)) failure = "cannot create the file: " + out.error();

  std::optional<std::string> dataFailure;
  if (record.isDeflated()) {
    Inflater inflater;
    if (!inflater.init()) {
      writeLine("error initializing zlib");
      return false;
    }
    dataFailure = inflateDeflated(record, inflater, out);
  } else {
    dataFailure = copyStored(record, out);
  }
  const bool written = out.close();
  if (!failure) failure = std::move(dataFailure);
  if (!failure && !written) failure = "cannot write the file: " + out.error();

  writeLine(failure ? "failed: " + *failure : "ok");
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
  writeLine(summaryLine(fileCount, startTicks, platform::tickCountMs(), extraction.bytesOut()));
  return ExtractResult::completed;
}

}  // namespace quarnex::extract
