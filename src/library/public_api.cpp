// The library's public face (include/quarnex/quarnex.h) over the reader and the decoders.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "base/utf8.h"
#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/entry_rules.h"
#include "extract/extract.h"
#include "inflate/inflater.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "quarnex/quarnex.h"

namespace quarnex {
namespace {

// What a file that is no archive begins with instead of "bfs1": its first bytes (as many as
// it has, up to four), printable ASCII as it is and every other byte as \xHH, so that the
// words can be shown anywhere.
std::string whatItBeginsWith(const std::array<std::uint8_t, 4>& magic, std::uint64_t fileSize) {
  if (fileSize == 0) return "the file is empty";
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 4));
  for (std::size_t at = 0; at < count; ++at) {
    const std::uint8_t byte = magic[at];
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      shown.push_back(static_cast<char>(byte));
    } else {
      shown += "\\x";
      shown.push_back(HEX[byte >> 4]);
      shown.push_back(HEX[byte & 0x0F]);
    }
  }
  return "it begins with \"" + shown + "\", not \"bfs1\"";
}

}  // namespace

class Archive::Data {
 public:
  platform::InputFile file;
  std::vector<std::uint8_t> memory;
  std::unique_ptr<archive::ByteSource> source;
  Status status = Status::ok;
  std::string problem;
  std::int32_t declaredFileCount = 0;
  archive::NameTable names;
  std::vector<archive::FileRecord> records;

  void openFile(platform::InputFile opened) {
    file = std::move(opened);
    if (!file.isOpen()) {
      status = Status::cannotOpen;
      problem = file.openError();
      return;
    }
    source = std::make_unique<archive::FileSource>(file);
    readTables();
  }

  void readTables() {
    archive::ArchiveRead read = archive::readArchive(*source);
    switch (read.outcome) {
      case archive::ArchiveRead::Outcome::notAnArchive:
        status = Status::notAnArchive;
        problem = whatItBeginsWith(read.archive.header.magic, source->size());
        return;
      case archive::ArchiveRead::Outcome::damaged:
        status = Status::damaged;
        problem = read.damage.message;
        return;
      case archive::ArchiveRead::Outcome::read:
        break;
    }
    declaredFileCount = read.archive.header.fileCount;
    names = std::move(read.archive.names);
    records = std::move(read.archive.records);
  }

  // The entries as the header shows them, made when they are first asked for: the program
  // itself never asks.
  const std::vector<Entry>& entryList() const {
    std::call_once(entriesMade_, [this] { makeEntries(); });
    return entries_;
  }

  ExtractResult extract(platform::Directory folder, ExtractObserver& observer,
                        const ExtractOptions& options, extract::Writing writing) const;

  // The entries as extraction with `options` treats them in an empty folder.
  std::vector<Entry> previewEntries(const ExtractOptions& options) const {
    std::vector<Entry> entries;
    entries.reserve(records.size());
    extract::EntryRules rules(names, options.keepExisting);
    // Data that the tables show missing fails, and leaves no file; any other data is taken
    // to be whole.
    const std::uint64_t archiveSize = source ? source->size() : 0;
    const auto pastEnd = [this, archiveSize](std::size_t index) {
      const archive::FileRecord& record = records[index];
      return extract::surelyPastEnd(record.dataOffset, record.storedSize, record.isDeflated(),
                                    archiveSize);
    };
    const auto cameWhole = [&pastEnd](std::size_t index) { return !pastEnd(index); };
    for (std::size_t index = 0; index < records.size(); ++index) {
      const archive::FileRecord& record = records[index];
      Entry entry = entryShell(record);
      if (options.choose && !options.choose(index, entryList()[index])) {
        entry.outcome = Entry::Outcome::notChosen;
      } else {
        extract::EntryFate fate = rules.decide(record, index, cameWhole);
        if (fate.kind == extract::EntryFate::Kind::written && pastEnd(index)) {
          fate.kind = extract::EntryFate::Kind::failed;
          fate.reason =
              extract::entryDataPastEnd(record.dataOffset, record.storedSize, archiveSize);
        }
        takeFate(std::move(fate), entry);
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  // What the tables say of an entry.
  Entry entryShell(const archive::FileRecord& record) const {
    Entry entry;
    entry.method = record.method;
    entry.dataOffset = record.dataOffset;
    entry.storedSize = record.storedSize;
    entry.declaredSize = record.declaredSize;
    if (record.dirNameIndex < names.size()) entry.directory = names[record.dirNameIndex];
    if (record.fileNameIndex < names.size()) entry.name = names[record.fileNameIndex];
    return entry;
  }

  static void takeFate(extract::EntryFate fate, Entry& entry) {
    using Kind = extract::EntryFate::Kind;
    entry.outputPath = std::move(fate.outputPath);
    switch (fate.kind) {
      case Kind::written:
        entry.outcome = Entry::Outcome::written;
        return;
      case Kind::skipped:
        entry.outcome = Entry::Outcome::skipped;
        break;
      case Kind::failed:
        entry.outcome = Entry::Outcome::failed;
        break;
      case Kind::kept:
        entry.outcome = Entry::Outcome::kept;
        break;
    }
    entry.skipReason = std::move(fate.reason.message);
  }

  // Without a chooser, previewEntries() does not ask for entryList() itself.
  void makeEntries() const { entries_ = previewEntries({}); }

  mutable std::once_flag entriesMade_;
  mutable std::vector<Entry> entries_;
};

// Reads an entry's stored bytes in pieces and, for a deflated entry, inflates them into a
// buffer that read() drains. A piece of input is small, so that what it inflates to stays
// bounded however well it was compressed.
class EntryStream::State {
 public:
  State(const archive::ByteSource& source, const Entry& entry)
      : inflater_(entry.deflated() ? inflate::makeInflater() : nullptr),
        data_(source, entry.dataOffset, entry.storedSize, inflater_.get()) {
    buffers_.input.resize(INPUT_PIECE);
    buffers_.output.resize(OUTPUT_ROOM);
    if (inflater_ && !inflater_->init()) {
      error_ = "the decompressor cannot be set up";  // before any data: the only failure
      pendingEnd_ = true;
    }
  }

  std::size_t read(void* into, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
      const std::vector<std::uint8_t>& pending = sink_.pending;
      if (pendingAt_ < pending.size()) {
        const std::size_t take = std::min(count - done, pending.size() - pendingAt_);
        std::memcpy(bytes + done, pending.data() + pendingAt_, take);
        pendingAt_ += take;
        done += take;
        continue;
      }
      if (pendingEnd_ || data_.ended()) break;
      sink_.pending.clear();
      pendingAt_ = 0;
      sink_.target = bytes + done;
      const std::uint64_t before = data_.consumed();
      data_.step(inflater_ ? before + INPUT_PIECE : before + (count - done), sink_, buffers_);
      if (!inflater_) done += static_cast<std::size_t>(data_.consumed() - before);
    }
    return done;
  }

  bool failed() const { return !error_.empty() || data_.failure(); }
  const std::string& error() const {
    return error_.empty() && data_.failure() ? data_.failure()->message : error_;
  }

 private:
  static constexpr std::size_t INPUT_PIECE = 4096;
  static constexpr std::size_t OUTPUT_ROOM = std::size_t{64} << 10;

  // Stored bytes go straight to the caller's memory, inflated ones to `pending`.
  struct Sink final : extract::DataSink {
    std::uint64_t copy(const archive::ByteSource& source, std::uint64_t offset, std::uint64_t count,
                       std::span<std::uint8_t> /*scratch*/) override {
      return source.readAt(offset, target, static_cast<std::size_t>(count));
    }
    bool take(std::span<const std::uint8_t> produced) override {
      pending.insert(pending.end(), produced.begin(), produced.end());
      return true;
    }
    bool failed() const override { return false; }

    std::uint8_t* target = nullptr;
    std::vector<std::uint8_t> pending;
  };

  std::unique_ptr<inflate::Inflater> inflater_;
  extract::EntryData data_;
  extract::DataBuffers buffers_;
  Sink sink_;
  std::size_t pendingAt_ = 0;
  bool pendingEnd_ = false;
  std::string error_;
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

namespace {
// What a moved-from object answers.
const std::string& movedFromStream() {
  static const std::string words = "no entry: the stream was moved from";
  return words;
}
const std::string& movedFromArchive() {
  static const std::string words = "no archive: the object was moved from";
  return words;
}
}  // namespace

std::size_t EntryStream::read(void* into, std::size_t count) {
  return state_ ? state_->read(into, count) : 0;
}
bool EntryStream::failed() const noexcept {
  return !state_ || state_->failed();
}
const std::string& EntryStream::error() const noexcept {
  return state_ ? state_->error() : movedFromStream();
}

Archive::Archive(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Archive Archive::open(const std::string& path) {
  auto data = std::make_unique<Data>();
  data->openFile(platform::InputFile::open(path));
  return Archive(std::move(data));
}

#ifdef _WIN32
Archive Archive::open(const std::wstring& path) {
  auto data = std::make_unique<Data>();
  data->openFile(platform::InputFile::open(path));
  return Archive(std::move(data));
}
#endif

Archive Archive::fromMemory(std::span<const std::uint8_t> bytes) {
  auto data = std::make_unique<Data>();
  data->memory.assign(bytes.begin(), bytes.end());
  data->source = std::make_unique<archive::MemorySource>(data->memory);
  data->readTables();
  return Archive(std::move(data));
}

Archive::Status Archive::status() const noexcept {
  return data_ ? data_->status : Status::cannotOpen;
}
const std::string& Archive::problem() const noexcept {
  return data_ ? data_->problem : movedFromArchive();
}
std::int32_t Archive::declaredFileCount() const noexcept {
  return data_ ? data_->declaredFileCount : 0;
}
const std::vector<Entry>& Archive::entries() const {
  static const std::vector<Entry> none;
  return data_ ? data_->entryList() : none;
}

std::vector<Entry> Archive::preview(const ExtractOptions& options) const {
  return data_ ? data_->previewEntries(options) : std::vector<Entry>{};
}

EntryStream Archive::read(const Entry& entry) const {
  static const archive::MemorySource nothing{std::span<const std::uint8_t>{}};
  const archive::ByteSource* source = data_ && data_->source ? data_->source.get() : &nothing;
  return EntryStream(std::make_unique<EntryStream::State>(*source, entry));
}

namespace {

ExtractResult::Status statusOf(extract::RunEnd result) {
  switch (result) {
    case extract::RunEnd::completed:
      break;
    case extract::RunEnd::decoderUnavailable:
      return ExtractResult::Status::decoderUnavailable;
    case extract::RunEnd::interrupted:
      return ExtractResult::Status::interrupted;
  }
  return ExtractResult::Status::completed;
}

}  // namespace

ExtractResult Archive::Data::extract(platform::Directory folder, ExtractObserver& observer,
                                     const ExtractOptions& options,
                                     extract::Writing writing) const {
  if (status != Status::ok) return {ExtractResult::Status::archiveUnusable, problem};
  if (!folder.openError().empty()) {
    return {ExtractResult::Status::folderUnusable, folder.openError()};
  }
  std::span<const archive::FileRecord> chosenRecords = records;
  std::vector<archive::FileRecord> someRecords;
  std::vector<std::size_t> someIndexes;
  if (options.choose) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (!options.choose(index, entryList()[index])) continue;
      someRecords.push_back(records[index]);
      someIndexes.push_back(index);
    }
    chosenRecords = someRecords;
  }
  const extract::Extraction what{
      *source, platform::identify(file), names, chosenRecords, someIndexes,
      writing, options.keepExisting};
  const std::size_t workers = options.workers == 0 ? defaultWorkers() : options.workers;
  return {statusOf(extract::extractAll(what, std::move(folder), observer, workers)), {}};
}

std::string nameText(std::string_view nameBytes) {
  std::string text;
  text.reserve(nameBytes.size());
  for (const char32_t c : platform::nameCharacters(nameBytes)) platform::appendUtf8(c, text);
  return text;
}

std::string caseFoldedName(std::string_view nameBytes) {
  return platform::caseFoldedName(nameBytes);
}

std::string plainPath(std::string_view path) {
  return extract::plainOutputPath(path);
}

std::size_t defaultWorkers() noexcept {
  return extract::defaultWorkerCount();
}

namespace {
ExtractResult movedFromExtraction() {
  return {ExtractResult::Status::archiveUnusable, movedFromArchive()};
}
}  // namespace

ExtractResult Archive::extract(const std::string& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  return data_->extract(platform::Directory::at(folder.empty() ? "." : folder), observer, options,
                        extract::Writing::files);
}

#ifdef _WIN32
ExtractResult Archive::extract(const std::wstring& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  return data_->extract(platform::Directory::at(folder.empty() ? L"." : folder), observer, options,
                        extract::Writing::files);
}
#endif

ExtractResult Archive::extractInto(NativeFolder folder, ExtractObserver& observer,
                                   const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
#ifdef _WIN32
  const auto handle = reinterpret_cast<std::intptr_t>(folder);
#else
  const auto handle = static_cast<std::intptr_t>(folder);
#endif
  return data_->extract(platform::Directory::sameAs(handle), observer, options,
                        extract::Writing::files);
}

ExtractResult Archive::test(ExtractObserver& observer, const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // No folder: nothing is made.
  return data_->extract(platform::Directory(), observer, options, extract::Writing::nothing);
}

}  // namespace quarnex
