#include "extract/extract.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/console_text.h"
#include "extract/entry_path.h"
#include "extract/inflater.h"
#include "extract/output_tree.h"
#include "extract/summary.h"
#include "extract/windows_names.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/output_file.h"

namespace quarnex::extract {

std::uint64_t dotCount(std::uint32_t storedSize) {
  const std::uint64_t chunks = (std::uint64_t{storedSize} + CHUNK_SIZE - 1) / CHUNK_SIZE;
  const std::uint32_t interval = storedSize / DOT_DIVISOR;
  if (chunks == 0) return 0;
  return interval == 0 ? 1 : (chunks - 1) / interval + 1;
}

std::uint64_t dotsDue(std::uint32_t storedSize, std::uint64_t consumed) {
  if (consumed >= storedSize) return dotCount(storedSize);
  const std::uint64_t chunk = consumed / CHUNK_SIZE;  // the chunk about to be taken
  const std::uint32_t interval = storedSize / DOT_DIVISOR;
  return interval == 0 ? 1 : chunk / interval + 1;
}

namespace {

using archive::FileRecord;
using archive::NameTable;

// Writes an entry's dots as its stored bytes are taken. Where progress shows as it is
// written (a terminal), data moves in pieces that end where a dot falls due, so each dot
// shows when its chunk is reached. Elsewhere nobody sees the line before its end: the data
// moves in one piece and the dots are written with the rest of the line.
class DotProgress {
 public:
  explicit DotProgress(std::uint32_t storedSize)
      : storedSize_(storedSize),
        total_(dotCount(storedSize)),
        live_(platform::consoleShowsProgress()) {}

  // Prints the dots due before taking the bytes from `consumed` on.
  void reached(std::uint64_t consumed) {
    if (live_) printUpTo(dotsDue(storedSize_, consumed));
  }
  // The rest of the entry's dots, whatever became of its data: the line always has them all.
  void finish() { printUpTo(total_); }
  // Where the next dot falls due, counted in stored bytes; past the data when none is left.
  std::uint64_t nextDueAt() const {
    if (!live_ || printed_ >= total_) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t interval = storedSize_ / DOT_DIVISOR;
    return printed_ * interval * CHUNK_SIZE;
  }

 private:
  void printUpTo(std::uint64_t due) {
    if (due <= printed_) return;
    platform::consoleWriteProgress(std::string(static_cast<std::size_t>(due - printed_), '.'));
    printed_ = due;
  }

  std::uint32_t storedSize_;
  std::uint64_t total_;
  bool live_;
  std::uint64_t printed_ = 0;
};

// Everything one run of extractAll shares across its entries. Entry data moves in large
// blocks through two buffers made once per run.
class Extraction {
 public:
  Extraction(const platform::InputFile& archiveFile, const NameTable& names)
      : archiveFile_(archiveFile),
        names_(names),
        tree_(archiveFile),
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

  std::optional<std::string> copyStored(const FileRecord& record, DotProgress& dots,
                                        platform::OutputFile& out);
  std::optional<std::string> inflateDeflated(const FileRecord& record, DotProgress& dots,
                                             Inflater& inflater, platform::OutputFile& out);

  const platform::InputFile& archiveFile_;
  const NameTable& names_;
  OutputTree tree_;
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
  const std::uint64_t size = archiveFile_.size();
  return record.dataOffset < size
             ? std::min<std::uint64_t>(record.storedSize, size - record.dataOffset)
             : 0;
}

std::string Extraction::pastEndMessage(const FileRecord& record) const {
  return "entry data at offset " + std::to_string(record.dataOffset) + " (" +
         std::to_string(record.storedSize) + " bytes) runs past the end of the archive (" +
         std::to_string(archiveFile_.size()) + " bytes)";
}

// Bytes the archive does not have are never written: the entry then fails. A failed write
// ends the copy at once; the reason is reported when the file is closed.
std::optional<std::string> Extraction::copyStored(const FileRecord& record, DotProgress& dots,
                                                  platform::OutputFile& out) {
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t copied = 0;
  while (copied < present && !out.failed()) {
    dots.reached(copied);
    const std::uint64_t piece = std::min(present, dots.nextDueAt()) - copied;
    const std::uint64_t done = out.copyFrom(archiveFile_, record.dataOffset + copied, piece);
    copied += done;
    if (done < piece) break;
  }
  if (out.failed()) return std::nullopt;
  if (copied < record.storedSize) return pastEndMessage(record);
  return std::nullopt;
}

std::optional<std::string> Extraction::inflateDeflated(const FileRecord& record, DotProgress& dots,
                                                       Inflater& inflater,
                                                       platform::OutputFile& out) {
  const auto sink = [&out](std::span<const std::uint8_t> produced) {
    out.write(produced.data(), produced.size());
    return !out.failed();
  };
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t consumed = 0;
  while (consumed < present) {
    dots.reached(consumed);
    const auto piece = static_cast<std::size_t>(
        std::min({present, dots.nextDueAt(), consumed + inputBlock_.size()}) - consumed);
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
      case Inflater::Status::stopped:
        return std::nullopt;  // the write failed; reported when the file is closed
      case Inflater::Status::needMore:
        break;
    }
  }
  if (consumed < record.storedSize) return pastEndMessage(record);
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
  // An empty directory name would make the path begin with a separator.
  std::optional<std::string> problem;
  if (dirName->empty()) problem = "empty directory name";
  if (!problem) problem = containmentProblem(outputPath);
  if (!problem && WINDOWS_NAME_RULES) problem = windowsNameProblem(outputPath);
  if (problem) {
    platform::consoleWriteLine(shownPath + " skipped: " + *problem);
    return true;
  }

  // The file is made before its line begins: only then is it known whether the name is
  // the archive itself, which is skipped. Nobody sees an unfinished line before that.
  const OutputPlace place = tree_.locate(outputPath, dirPath.size());
  platform::OutputFile out;
  std::optional<std::string> failure = place.failure;
  if (!failure) {
    switch (out.create(*place.directory, place.fileName, tree_.archive())) {
      case platform::Directory::Creation::created:
        break;
      case platform::Directory::Creation::spared:
        platform::consoleWriteLine(shownPath + " skipped: this is the archive being read");
        return true;
      case platform::Directory::Creation::failed:
        failure = "cannot create the file: " + out.error();
        break;
    }
  }
  platform::consoleWrite(shownPath);
  platform::consoleWrite(" inflating ");

  std::unique_ptr<Inflater> inflater;
  if (record.isDeflated()) {
    inflater = makeInflater();
    if (!inflater->init()) {
      platform::consoleWriteLine("error initializing zlib");
      return false;
    }
  }
  DotProgress dots(record.storedSize);
  // Without a file to write, nothing is read or inflated.
  if (!failure) {
    failure =
        inflater ? inflateDeflated(record, dots, *inflater, out) : copyStored(record, dots, out);
  }
  dots.finish();
  const bool written = out.close();
  bytesOut_ += out.bytesWritten();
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
