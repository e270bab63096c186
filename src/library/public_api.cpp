// The library's public face (include/quarnex/quarnex.h) over the reader and the decoders.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "base/utf8.h"
#include "extract/entry_data.h"
#include "extract/entry_path.h"
#include "extract/entry_rules.h"
#include "extract/extract.h"
#include "extract/read_window.h"
#include "inflate/inflater.h"
#include "library/counting_observer.h"
#include "platform/filesystem.h"
#include "platform/input_file.h"
#include "platform/mutex.h"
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

// What reading one entry needs besides the archive: a decompressor, set up once and made
// ready again for each stream, and the memory its stored bytes are read ahead into. The
// archive keeps those its readers gave back, so that reading entry after entry sets up
// nothing new.
struct ReadKit {
  static constexpr std::size_t READ_AHEAD = std::size_t{128} << 10;
  std::unique_ptr<inflate::Inflater> inflater;
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(READ_AHEAD);
  // Entries read one after the other mostly lie one after the other: the small ones come
  // out of one read of the archive.
  extract::ReadWindow window;
};

class ReadKits {
 public:
  // A kit, with a decompressor ready for a new stream when `inflating`; none when the
  // decompressor cannot be set up.
  std::unique_ptr<ReadKit> take(bool inflating) {
    std::unique_ptr<ReadKit> kit;
    {
      platform::MutexLock lock(mutex_);
      if (!idle_.empty()) {
        kit = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!kit) kit = std::make_unique<ReadKit>();
    if (inflating) {
      if (!kit->inflater) kit->inflater = inflate::makeInflater();
      if (!kit->inflater->init()) kit.reset();
    }
    return kit;
  }

  void giveBack(std::unique_ptr<ReadKit> kit) noexcept {
    if (!kit) return;
    platform::MutexLock lock(mutex_);
    // Kept only while there is room: a kit not kept is freed, which is all it costs.
    if (idle_.size() < idle_.capacity()) idle_.push_back(std::move(kit));
  }

  ReadKits() { idle_.reserve(MOST_IDLE); }

 private:
  static constexpr std::size_t MOST_IDLE = 8;
  platform::Mutex mutex_;
  std::vector<std::unique_ptr<ReadKit>> idle_ GUARDED_BY(mutex_);
};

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

  // Readers take their decompressors and buffers from here and give them back.
  mutable ReadKits kits;

  std::optional<std::size_t> findByOutputPath(std::string_view outputPath) const {
    std::call_once(indexMade_, [this] { makeIndex(); });
    // As the rules judge paths: one that begins with a separator or names no file has no
    // entry (every output path is below the folder, and names a file).
    const auto found = byOutputPath_.find(caseFoldedName(extract::writtenPath(outputPath).text));
    return found != byOutputPath_.end() ? std::optional(found->second) : std::nullopt;
  }

  std::optional<std::size_t> findByNames(std::string_view directory, std::string_view name) const {
    std::call_once(indexMade_, [this] { makeIndex(); });
    const auto found = byNames_.find(namesKey(directory, name));
    return found != byNames_.end() ? std::optional(found->second) : std::nullopt;
  }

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
          // As the run says it: the earlier entry's file stays.
          if (fate.replacesFile) fate.reason.message += extract::OLD_FILE_KEPT;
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
    entry.outputPath = std::move(fate.output.text);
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

  // A directory and a name as one key: the directory's length first, since any byte may
  // be part of a name.
  static std::string namesKey(std::string_view directory, std::string_view name) {
    std::string key = std::to_string(directory.size());
    key.push_back(':');
    key.append(directory);
    key.append(name);
    return key;
  }

  // Later entries replace earlier ones, as their files do, and a file gives way to a later
  // entry's folder.
  void makeIndex() const {
    const std::vector<Entry>& entries = entryList();
    byOutputPath_.reserve(entries.size());
    byNames_.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const Entry& entry = entries[index];
      if (entry.outcome == Entry::Outcome::written) {
        const std::string path = caseFoldedName(entry.outputPath);
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
          byOutputPath_.erase(path.substr(0, slash));
        byOutputPath_.insert_or_assign(path, index);
      }
      const archive::FileRecord& record = records[index];
      if (record.dirNameIndex < names.size() && record.fileNameIndex < names.size())
        byNames_.insert_or_assign(namesKey(entry.directory, entry.name), index);
    }
  }

  // Without a chooser, previewEntries() does not ask for entryList() itself.
  void makeEntries() const { entries_ = previewEntries({}); }

  mutable std::once_flag entriesMade_;
  mutable std::vector<Entry> entries_;
  mutable std::once_flag indexMade_;
  mutable std::unordered_map<std::string, std::size_t> byOutputPath_;
  mutable std::unordered_map<std::string, std::size_t> byNames_;
};

// One entry's bytes on their way to a reader, inflated straight into the reader's memory.
class EntryReader {
 public:
  // `place` says where the entry's bytes are and how they are stored.
  EntryReader(const archive::ByteSource& source, const archive::FileRecord& place, ReadKits& kits)
      : kits_(kits),
        kit_(kits.take(place.isDeflated())),
        windowed_(source, kit_ ? kit_->window : noWindow_),
        data_(windowed_, place.dataOffset, place.storedSize,
              place.isDeflated() && kit_ ? kit_->inflater.get() : nullptr) {
    // Before any data: the only failure that comes before the entry's own bytes.
    if (!kit_) error_ = "the decompressor cannot be set up";
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader() { kits_.giveBack(std::move(kit_)); }

  std::size_t read(std::span<std::uint8_t> into) {
    return kit_ ? data_.pull(into, kit_->input) : 0;
  }
  bool ended() const { return !kit_ || data_.ended(); }
  bool failed() const { return !error_.empty() || data_.failure(); }
  const std::string& error() const {
    return error_.empty() && data_.failure() ? data_.failure()->message : error_;
  }

 private:
  ReadKits& kits_;
  std::unique_ptr<ReadKit> kit_;
  extract::ReadWindow noWindow_;  // without a kit nothing is read; the source needs one
  extract::WindowedSource windowed_;
  extract::EntryData data_;
  std::string error_;
};

class EntryStream::State {
 public:
  State(const archive::ByteSource& source, const Entry& entry, ReadKits& kits)
      : reader_(source, placeOf(entry), kits) {}

  std::size_t read(void* into, std::size_t count) {
    const std::span<std::uint8_t> room(static_cast<std::uint8_t*>(into), count);
    std::size_t done = 0;
    while (done < count && !reader_.ended()) done += reader_.read(room.subspan(done));
    return done;
  }
  bool failed() const { return reader_.failed(); }
  const std::string& error() const { return reader_.error(); }

 private:
  static archive::FileRecord placeOf(const Entry& entry) {
    archive::FileRecord place;
    place.method = entry.method;
    place.dataOffset = entry.dataOffset;
    place.storedSize = entry.storedSize;
    return place;
  }

  EntryReader reader_;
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

namespace {
// What a moved-from archive, or one that could not be opened, reads from.
const archive::ByteSource& noBytes() {
  static const archive::MemorySource nothing{std::span<const std::uint8_t>{}};
  return nothing;
}
ReadKits& spareKits() {
  static ReadKits kits;
  return kits;
}

// How much memory to set aside for an entry's bytes at first, so that they are seldom
// moved. The declared size is only a hint from the archive: it is believed no further than
// what the stored bytes the archive holds can inflate to (deflate makes at most 1032 bytes
// of one) and than `most`, and the memory is claimed only, not touched, until bytes come to
// fill it. So an entry of the size it declares is read into memory set aside once: growing
// by doubling from a smaller guess moved a 1.5 GiB entry three times and claimed 2 GiB. A
// 32-bit process, whose address space would not hold many such claims, believes no more
// than 256 MiB.
std::size_t firstGuess(const archive::FileRecord& record, std::uint64_t archiveSize,
                       std::uint64_t most) {
  static constexpr std::uint64_t MOST_GUESSED =
      sizeof(void*) >= 8 ? UINT64_MAX : std::uint64_t{256} << 20;
  const std::uint64_t declared =
      record.declaredSize > 0 ? static_cast<std::uint64_t>(record.declaredSize) : 0;
  const std::uint64_t present =
      extract::storedBytesPresent(record.dataOffset, record.storedSize, archiveSize);
  const std::uint64_t guess = record.isDeflated() ? std::min(declared, present * 1032) : present;
  return static_cast<std::size_t>(std::min({guess, most, MOST_GUESSED}));
}

// How many more bytes may come before the entry passes `most`: one more than the limit
// lets, so that passing it is seen.
std::size_t roomBeforeLimit(std::size_t filled, std::uint64_t most, std::size_t piece) {
  const std::uint64_t left = filled <= most ? most - filled : 0;
  return left < piece ? static_cast<std::size_t>(left) + 1 : piece;
}

std::string pastTheLimit(std::uint64_t most) {
  return "its bytes pass the limit of " + std::to_string(most) + " bytes";
}
}  // namespace

EntryStream Archive::read(const Entry& entry) const {
  const archive::ByteSource& source = data_ && data_->source ? *data_->source : noBytes();
  return EntryStream(
      std::make_unique<EntryStream::State>(source, entry, data_ ? data_->kits : spareKits()));
}

EntryContent Archive::readAll(std::size_t index, std::uint64_t most) const {
  EntryContent content;
  readAll(index, content, most);
  return content;
}

void Archive::readAll(std::size_t index, EntryContent& content, std::uint64_t most) const {
  content.bytes.clear();
  content.error.clear();
  // The tables say where the bytes are: the entries' outcomes are not needed for that.
  const std::size_t count = data_ ? data_->records.size() : 0;
  if (index >= count) {
    content.error = "no entry at index " + std::to_string(index) + " (the archive has " +
                    std::to_string(count) + ")";
    return;
  }
  const archive::FileRecord& entry = data_->records[index];
  EntryReader reader(data_->source ? *data_->source : noBytes(), entry, data_->kits);
  ByteVector& bytes = content.bytes;
  // The bytes go straight into the vector, which is made longer a piece at a time, and so
  // zeroed only just before it is written: first as long as the entry is said to be (up to
  // a bound), then by pieces that grow with what came.
  static constexpr std::size_t LEAST_PIECE = std::size_t{4} << 10;
  static constexpr std::size_t MOST_PIECE = std::size_t{1} << 20;
  // Room for the bytes said, and a little beyond, where the end of the data is seen.
  const std::size_t guess = firstGuess(entry, data_->source ? data_->source->size() : 0, most);
  if (bytes.capacity() < guess + LEAST_PIECE) bytes.reserve(guess + LEAST_PIECE);
  std::size_t piece = std::clamp(guess, LEAST_PIECE, MOST_PIECE);
  std::size_t filled = 0;
  while (!reader.ended() && filled <= most) {
    if (bytes.capacity() == filled) bytes.reserve(std::max(filled * 2, filled + LEAST_PIECE));
    piece = roomBeforeLimit(filled, most, std::min(piece, bytes.capacity() - filled));
    bytes.resize(filled + piece);
    const std::size_t got = reader.read(std::span(bytes).subspan(filled, piece));
    filled += got;
    if (got == 0) break;  // ended: a reader makes nothing only then
    piece = std::clamp(filled, LEAST_PIECE, MOST_PIECE);
  }
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(filled, most)));
  if (filled > most) {
    content.error = pastTheLimit(most);
  } else if (reader.failed()) {
    content.error = reader.error();
  }
}

std::optional<std::size_t> Archive::find(std::string_view outputPath) const {
  return data_ ? data_->findByOutputPath(outputPath) : std::nullopt;
}

std::optional<std::size_t> Archive::find(std::string_view directory, std::string_view name) const {
  return data_ ? data_->findByNames(directory, name) : std::nullopt;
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
  if (status != Status::ok) return {ExtractResult::Status::archiveUnusable, problem, {}};
  if (!folder.openError().empty()) {
    return {ExtractResult::Status::folderUnusable, folder.openError(), {}};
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
  library::CountingObserver counting(observer);
  const extract::RunEnd end = extract::extractAll(what, std::move(folder), counting, workers);
  return {statusOf(end), {}, counting.counts()};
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
  return {ExtractResult::Status::archiveUnusable, movedFromArchive(), {}};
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
