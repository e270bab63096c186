#include "extract/extract.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/inflater.h"
#include "extract/output_tree.h"
#include "extract/windows_names.h"
#include "platform/output_file.h"

namespace quarnex::extract {

namespace {

using archive::FileRecord;
using archive::NameTable;

// Everything one run of extractAll shares across its entries: the output tree, one
// decompressor (reset for each deflated entry) and two buffers through which entry data
// moves in large blocks.
class Extraction {
 public:
  Extraction(const platform::InputFile& archiveFile, const NameTable& names, Observer& observer)
      : archiveFile_(archiveFile),
        names_(names),
        observer_(observer),
        tree_(archiveFile),
        inputBlock_(INPUT_BLOCK),
        outputBlock_(OUTPUT_BLOCK) {}

  // Returns false when extraction must end at once (the decompressor could not be set up).
  bool extractEntry(std::size_t index, const FileRecord& record);

 private:
  static constexpr std::size_t INPUT_BLOCK = std::size_t{128} << 10;
  static constexpr std::size_t OUTPUT_BLOCK = std::size_t{256} << 10;

  std::optional<std::string> nameAt(std::uint16_t index) const {
    if (index >= names_.size()) return std::nullopt;
    return names_[index];
  }
  // Why the entry at `outputPath` is not extracted at all, if it is not.
  static std::optional<Problem> pathProblem(const std::string& dirName,
                                            const std::string& outputPath);
  std::uint64_t storedBytesPresent(const FileRecord& record) const {
    return extract::storedBytesPresent(record.dataOffset, record.storedSize, archiveFile_.size());
  }
  Problem pastEnd(const FileRecord& record) const {
    return entryDataPastEnd(record.dataOffset, record.storedSize, archiveFile_.size());
  }
  // The decompressor, ready for a new stream; nothing when it cannot be set up.
  Inflater* freshInflater();

  std::optional<Problem> copyStored(const FileRecord& record, platform::OutputFile& out);
  std::optional<Problem> inflateDeflated(const FileRecord& record, Inflater& inflater,
                                         platform::OutputFile& out);

  const platform::InputFile& archiveFile_;
  const NameTable& names_;
  Observer& observer_;
  OutputTree tree_;
  std::unique_ptr<Inflater> inflater_;
  std::vector<std::uint8_t> inputBlock_;
  std::vector<std::uint8_t> outputBlock_;
};

std::optional<Problem> Extraction::pathProblem(const std::string& dirName,
                                               const std::string& outputPath) {
  // An empty directory name would make the path begin with a separator.
  if (dirName.empty()) return Problem::say("empty directory name");
  if (const auto problem = containmentProblem(outputPath))
    return Problem::say(std::string(*problem));
  if (WINDOWS_NAME_RULES) {
    if (auto problem = windowsNameProblem(outputPath)) return Problem::say(std::move(*problem));
  }
  return std::nullopt;
}

Inflater* Extraction::freshInflater() {
  if (!inflater_) inflater_ = makeInflater();
  return inflater_->init() ? inflater_.get() : nullptr;
}

// Bytes the archive does not have are never written: the entry then fails. A failed write
// ends the copy at once; the reason is reported when the file is closed.
std::optional<Problem> Extraction::copyStored(const FileRecord& record, platform::OutputFile& out) {
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t copied = 0;
  while (copied < present && !out.failed()) {
    observer_.progressed(copied);
    const std::uint64_t piece = std::min(present, observer_.progressWantedAt()) - copied;
    const std::uint64_t done = out.copyFrom(archiveFile_, record.dataOffset + copied, piece);
    copied += done;
    if (done < piece) break;
  }
  if (out.failed()) return std::nullopt;
  if (copied < record.storedSize) return pastEnd(record);
  return std::nullopt;
}

std::optional<Problem> Extraction::inflateDeflated(const FileRecord& record, Inflater& inflater,
                                                   platform::OutputFile& out) {
  const auto sink = [&out](std::span<const std::uint8_t> produced) {
    out.write(produced.data(), produced.size());
    return !out.failed();
  };
  const std::uint64_t present = storedBytesPresent(record);
  std::uint64_t consumed = 0;
  while (consumed < present) {
    observer_.progressed(consumed);
    const auto piece = static_cast<std::size_t>(
        std::min({present, observer_.progressWantedAt(), consumed + inputBlock_.size()}) -
        consumed);
    const std::size_t got =
        archiveFile_.readAt(record.dataOffset + consumed, inputBlock_.data(), piece);
    if (got == 0) break;
    consumed += got;
    switch (
        inflater.feed(std::span<const std::uint8_t>(inputBlock_.data(), got), outputBlock_, sink)) {
      case Inflater::Status::streamEnd:
        return std::nullopt;  // bytes after the stream produce nothing
      case Inflater::Status::failed:
        return Problem::say(inflater.error());
      case Inflater::Status::stopped:
        return std::nullopt;  // the write failed; reported when the file is closed
      case Inflater::Status::needMore:
        break;
    }
  }
  if (consumed < record.storedSize) return pastEnd(record);
  // An entry with no stored bytes holds no stream at all and makes an empty file.
  if (record.storedSize > 0) return Problem::say("zlib stream is cut off");
  return std::nullopt;
}

bool Extraction::extractEntry(std::size_t index, const FileRecord& record) {
  const std::optional<std::string> dirName = nameAt(record.dirNameIndex);
  const std::optional<std::string> fileName = nameAt(record.fileNameIndex);
  if (!dirName || !fileName) {
    observer_.skipped(index, std::nullopt,
                      !dirName ? nameIndexProblem("directory", record.dirNameIndex, names_.size())
                               : nameIndexProblem("file", record.fileNameIndex, names_.size()));
    return true;
  }
  const std::string dirPath = *dirName + "/";
  const std::string outputPath = dirPath + *fileName;
  if (const auto problem = pathProblem(*dirName, outputPath)) {
    observer_.skipped(index, outputPath, *problem);
    return true;
  }

  // The file is made before its line begins: only then is it known whether the name is
  // the archive itself, which is skipped.
  const OutputPlace place = tree_.locate(outputPath, dirPath.size());
  platform::OutputFile out;
  std::optional<Problem> failure = place.failure;
  if (!failure) {
    switch (out.create(*place.directory, place.fileName, tree_.archive())) {
      case platform::Directory::Creation::created:
        break;
      case platform::Directory::Creation::spared:
        observer_.skipped(index, outputPath, Problem::say("this is the archive being read"));
        return true;
      case platform::Directory::Creation::failed:
        failure = Problem::say("cannot create the file: " + out.error());
        break;
    }
  }
  observer_.started(outputPath, record.storedSize);

  Inflater* inflater = nullptr;
  if (record.isDeflated()) {
    inflater = freshInflater();
    if (inflater == nullptr) {
      observer_.decoderUnavailable();
      return false;
    }
  }
  // Without a file to write, nothing is read or inflated.
  if (!failure) {
    failure =
        inflater != nullptr ? inflateDeflated(record, *inflater, out) : copyStored(record, out);
  }
  const bool written = out.close();
  if (!failure && !written) failure = Problem::say("cannot write the file: " + out.error());
  observer_.finished(failure, out.bytesWritten());
  return true;
}

}  // namespace

ExtractResult extractAll(const platform::InputFile& archiveFile, const NameTable& names,
                         std::span<const FileRecord> records, Observer& observer) {
  Extraction extraction(archiveFile, names, observer);
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (!extraction.extractEntry(index, records[index])) return ExtractResult::decoderUnavailable;
  }
  return ExtractResult::completed;
}

}  // namespace quarnex::extract
