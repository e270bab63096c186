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
#include "extract/path_nodes.h"
#include "extract/read_window.h"
#include "extract/separator.h"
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

// What became of each entry, in two bytes: which rule decided it and, for a folder of its
// file name that is missing, where that folder ends in its output path. The words are made
// again from these when the entry is asked for.
class EntryList::Outcomes {
 public:
  enum class Mark : std::uint8_t {
    written,
    notChosen,
    judgedSkipped,  // by the entry alone (extract::judgeEntry(), which gives the words again)
    judgedFailed,
    noFolder,
    folderAtFileName,
    kept,
    pastEnd,             // its data runs past the end of the archive
    pastEndOldFileKept,  // the same, where an earlier entry's file stands at its path
  };
  static constexpr unsigned MARK_BITS = 4;

  void add(Mark mark, std::uint16_t folderEnd = 0) {
    marks_.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(folderEnd) << MARK_BITS |
                                                static_cast<unsigned>(mark)));
  }
  void reserve(std::size_t count) { marks_.reserve(count); }
  std::size_t size() const { return marks_.size(); }
  Mark mark(std::size_t index) const {
    return static_cast<Mark>(marks_[index] & ((1u << MARK_BITS) - 1));
  }
  std::uint16_t folderEnd(std::size_t index) const {
    return static_cast<std::uint16_t>(marks_[index] >> MARK_BITS);
  }

 private:
  // A folder's end lies within a path, which is shorter than platform::MAX_PATH_LENGTH
  // (4096): 12 bits hold it.
  static_assert((4095u << MARK_BITS) <= 0xFFFFu);
  std::vector<std::uint16_t> marks_;
};

namespace {

using Mark = EntryList::Outcomes::Mark;

// The mark of what the rules decided; `pastEnd`: the tables show the entry's data missing.
Mark markOf(const extract::EntryFate& fate, bool pastEnd) {
  using Kind = extract::EntryFate::Kind;
  using Meeting = extract::EntryFate::Meeting;
  switch (fate.kind) {
    case Kind::written:
      if (!pastEnd) return Mark::written;
      return fate.replacesFile ? Mark::pastEndOldFileKept : Mark::pastEnd;
    case Kind::kept:
      return Mark::kept;
    case Kind::skipped:
      return Mark::judgedSkipped;
    case Kind::failed:
      break;
  }
  switch (fate.meeting) {
    case Meeting::noFolder:
      return Mark::noFolder;
    case Meeting::folderAtFileName:
      return Mark::folderAtFileName;
    case Meeting::kept:
      return Mark::kept;
    case Meeting::none:
      break;
  }
  return Mark::judgedFailed;
}

}  // namespace

// The output paths, for find(outputPath): path nodes (one per folder and file, its name a
// place in the name table), each file's node with the entry last written there.
class PathIndex {
 public:
  PathIndex(const archive::NameTable& names, std::span<const archive::FileRecord> records,
            const EntryList::Outcomes& outcomes)
      : names_(names), paths_(names, reinterpret_cast<std::uintptr_t>(this), records.size()) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (outcomes.mark(index) == Mark::written) addPath(records[index], index);
    }
  }

  // The entry last written at `outputPath` (as written: one that begins or ends with a
  // separator names no file below the folder).
  std::optional<std::size_t> find(std::string_view outputPath) const {
    const std::string path = extract::writtenPath(outputPath).text;
    if (path.empty() || path.front() == '/' || path.back() == '/') return std::nullopt;
    extract::PathNodes::Id node = extract::PathNodes::TOP;
    const bool found = extract::forEachName(path, [&](std::string_view name, std::size_t) {
      node = paths_.find(node, name);
      return node != extract::PathNodes::NONE;
    });
    if (!found || paths_[node].value == 0) return std::nullopt;
    return paths_[node].value - 1;
  }

 private:
  // Later entries replace earlier ones, as their files do, and a file gives way to a later
  // entry's folder. Node values are entries' indexes + 1; 0 is none.
  void addPath(const archive::FileRecord& record, std::size_t index) {
    extract::PathNodes::Id node = extract::PathNodes::TOP;
    for (const extract::PathNodes::Id folder : paths_.folders(record.dirNameIndex)) {
      paths_[folder].value = 0;
      node = folder;
    }
    std::string_view last;
    extract::forEachWrittenName(names_[record.fileNameIndex],
                                [&](std::string_view name, std::size_t) {
                                  if (!last.empty()) {
                                    node = paths_.add(node, record.fileNameIndex, last);
                                    paths_[node].value = 0;
                                  }
                                  last = name;
                                  return true;
                                });
    node = paths_.add(node, record.fileNameIndex, last);
    paths_[node].value = static_cast<std::uint32_t>(index + 1);
  }

  const archive::NameTable& names_;
  extract::PathNodes paths_;
};

// The pairs of names, for find(directory, name): the entries that have names, sorted by
// their names' first places in the table (so that equal names are one), then by index.
class NamePairIndex {
 public:
  NamePairIndex(const archive::NameTable& names, std::span<const archive::FileRecord> records)
      : records_(records) {
    first_.reserve(names.size());
    for (std::size_t at = 0; at < names.size(); ++at) {
      const auto place = firstPlace_.emplace(names[at], static_cast<std::uint16_t>(at));
      first_.push_back(place.first->second);
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
      const archive::FileRecord& record = records[index];
      if (record.dirNameIndex < names.size() && record.fileNameIndex < names.size()) {
        entries_.push_back(static_cast<std::uint32_t>(index));
      }
    }
    // Of several entries of one pair, the last in the table stands last.
    std::sort(entries_.begin(), entries_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
  }

  std::optional<std::size_t> find(std::string_view directory, std::string_view name) const {
    const auto dir = firstPlace_.find(directory);
    const auto file = firstPlace_.find(name);
    if (dir == firstPlace_.end() || file == firstPlace_.end()) return std::nullopt;
    const std::uint64_t key = pairKey(dir->second, file->second);
    const auto after = std::partition_point(
        entries_.begin(), entries_.end(),
        [&](std::uint32_t entry) { return keyOf(entry) <= (key | ENTRY_BITS); });
    if (after == entries_.begin() || (keyOf(*(after - 1)) & ~ENTRY_BITS) != key)
      return std::nullopt;
    return *(after - 1);
  }

 private:
  static constexpr std::uint64_t ENTRY_BITS = 0xFFFFFFFF;
  static std::uint64_t pairKey(std::uint16_t directory, std::uint16_t name) {
    return (std::uint64_t{directory} << 16 | name) << 32;
  }
  // The entry's pair of names, then its index.
  std::uint64_t keyOf(std::uint32_t entry) const {
    const archive::FileRecord& record = records_[entry];
    return pairKey(first_[record.dirNameIndex], first_[record.fileNameIndex]) | entry;
  }

  // Each name's first place in the table, so that equal names are one.
  std::unordered_map<std::string_view, std::uint16_t> firstPlace_;
  std::vector<std::uint16_t> first_;
  std::span<const archive::FileRecord> records_;
  std::vector<std::uint32_t> entries_;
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

  // The outcomes of the entries as the header shows them, decided when they are first
  // asked for: the program itself asks only where it chooses entries.
  const std::shared_ptr<const EntryList::Outcomes>& entryOutcomes() const {
    std::call_once(entriesMade_, [this] { entries_ = decideOutcomes({}); });
    return entries_;
  }

  // The name at `index` of the table; "" for an index past it.
  std::string_view nameAt(std::uint16_t index) const {
    return index < names.size() ? std::string_view(names[index]) : std::string_view("");
  }

  // The entry at `index` as `outcomes` have it, made from the tables.
  Entry entryAt(std::size_t index, const EntryList::Outcomes& outcomes) const;

  ExtractResult extract(platform::Directory folder, ExtractObserver& observer,
                        const ExtractOptions& options, extract::Writing writing) const;

  // Readers take their decompressors and buffers from here and give them back.
  mutable ReadKits kits;

  std::optional<std::size_t> findByOutputPath(std::string_view outputPath) const {
    std::call_once(pathsMade_, [this] {
      paths_ = std::make_unique<PathIndex>(names, records, *entryOutcomes());
    });
    return paths_->find(outputPath);
  }

  std::optional<std::size_t> findByNames(std::string_view directory, std::string_view name) const {
    std::call_once(pairsMade_,
                   [this] { pairs_ = std::make_unique<NamePairIndex>(names, records); });
    return pairs_->find(directory, name);
  }

  // How extraction with `options` treats the entries in an empty folder.
  std::shared_ptr<const EntryList::Outcomes> decideOutcomes(const ExtractOptions& options) const;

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

  mutable std::once_flag entriesMade_;
  mutable std::shared_ptr<const EntryList::Outcomes> entries_;
  mutable std::once_flag pathsMade_;
  mutable std::unique_ptr<PathIndex> paths_;
  mutable std::once_flag pairsMade_;
  mutable std::unique_ptr<NamePairIndex> pairs_;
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
EntryList Archive::entries() const {
  return data_ ? EntryList(data_.get(), data_->entryOutcomes()) : EntryList();
}

EntryList Archive::preview(const ExtractOptions& options) const {
  return data_ ? EntryList(data_.get(), data_->decideOutcomes(options)) : EntryList();
}

std::shared_ptr<const EntryList::Outcomes> Archive::Data::decideOutcomes(
    const ExtractOptions& options) const {
  auto outcomes = std::make_shared<EntryList::Outcomes>();
  outcomes->reserve(records.size());
  extract::EntryRules rules(names, options.keepExisting, records.size());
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
    if (options.choose && !options.choose(index, entryAt(index, *entryOutcomes()))) {
      outcomes->add(Mark::notChosen);
      continue;
    }
    const extract::EntryFate fate = rules.decide(records[index], index, cameWhole);
    outcomes->add(markOf(fate, fate.kind == extract::EntryFate::Kind::written && pastEnd(index)),
                  fate.folderEnd);
  }
  return outcomes;
}

Entry Archive::Data::entryAt(std::size_t index, const EntryList::Outcomes& outcomes) const {
  const archive::FileRecord& record = records[index];
  Entry entry = entryShell(record);
  const Mark mark = outcomes.mark(index);
  if (mark == Mark::notChosen) {
    entry.outcome = Entry::Outcome::notChosen;
    return entry;
  }
  // The entry's own verdict, and its output path, are made again; the rest comes from the
  // mark.
  extract::EntryFate fate = extract::judgeEntry(names, record);
  entry.outputPath = std::move(fate.output.text);
  using Meeting = extract::EntryFate::Meeting;
  switch (mark) {
    case Mark::written:
    case Mark::notChosen:
      return entry;
    case Mark::judgedSkipped:
    case Mark::judgedFailed:
      entry.outcome =
          mark == Mark::judgedSkipped ? Entry::Outcome::skipped : Entry::Outcome::failed;
      entry.skipReason = std::move(fate.reason.message);
      return entry;
    case Mark::noFolder:
      entry.skipReason =
          extract::meetingProblem(Meeting::noFolder, entry.outputPath, outcomes.folderEnd(index))
              .message;
      break;
    case Mark::folderAtFileName:
      entry.skipReason = extract::meetingProblem(Meeting::folderAtFileName, {}, 0).message;
      break;
    case Mark::kept:
      entry.outcome = Entry::Outcome::kept;
      entry.skipReason = ExtractObserver::KEPT_REASON;
      return entry;
    case Mark::pastEnd:
    case Mark::pastEndOldFileKept:
      entry.skipReason = extract::entryDataPastEnd(record.dataOffset, record.storedSize,
                                                   source ? source->size() : 0)
                             .message;
      // As the run says it: the earlier entry's file stays.
      if (mark == Mark::pastEndOldFileKept) entry.skipReason += extract::OLD_FILE_KEPT;
      break;
  }
  entry.outcome = Entry::Outcome::failed;
  return entry;
}

EntryList::EntryList() noexcept = default;
EntryList::EntryList(const EntryList&) noexcept = default;
EntryList& EntryList::operator=(const EntryList&) noexcept = default;
EntryList::EntryList(EntryList&&) noexcept = default;
EntryList& EntryList::operator=(EntryList&&) noexcept = default;
EntryList::~EntryList() = default;

EntryList::EntryList(const Archive::Data* archive,
                     std::shared_ptr<const Outcomes> outcomes) noexcept
    : archive_(archive), outcomes_(std::move(outcomes)) {}

std::size_t EntryList::size() const noexcept {
  return outcomes_ ? outcomes_->size() : 0;
}

Entry EntryList::operator[](std::size_t index) const {
  return archive_->entryAt(index, *outcomes_);
}

std::string_view EntryList::directory(std::size_t index) const {
  return archive_->nameAt(archive_->records[index].dirNameIndex);
}

std::string_view EntryList::name(std::size_t index) const {
  return archive_->nameAt(archive_->records[index].fileNameIndex);
}

Entry::Outcome EntryList::outcome(std::size_t index) const {
  switch (outcomes_->mark(index)) {
    case Mark::written:
      return Entry::Outcome::written;
    case Mark::notChosen:
      return Entry::Outcome::notChosen;
    case Mark::kept:
      return Entry::Outcome::kept;
    case Mark::judgedSkipped:
      return Entry::Outcome::skipped;
    case Mark::judgedFailed:
    case Mark::noFolder:
    case Mark::folderAtFileName:
    case Mark::pastEnd:
    case Mark::pastEndOldFileKept:
      break;
  }
  return Entry::Outcome::failed;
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
      if (!options.choose(index, entryAt(index, *entryOutcomes()))) continue;
      someRecords.push_back(records[index]);
      someIndexes.push_back(index);
    }
    chosenRecords = someRecords;
  }
  const extract::Extraction what{*source,
                                 platform::identify(file),
                                 names,
                                 chosenRecords,
                                 someIndexes,
                                 writing,
                                 // Comparing only reads: nothing is kept or replaced.
                                 options.keepExisting && writing != extract::Writing::compare,
                                 {.crc32 = options.crc32, .sha256 = options.sha256}};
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

ExtractResult Archive::compare(const std::string& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // Only looked at: what a killed run left is not cleared up.
  return data_->extract(platform::Directory::at(folder.empty() ? "." : folder,
                                                platform::Directory::Leftovers::keep),
                        observer, options, extract::Writing::compare);
}

#ifdef _WIN32
ExtractResult Archive::compare(const std::wstring& folder, ExtractObserver& observer,
                               const ExtractOptions& options) const {
  if (!data_) return movedFromExtraction();
  // Only looked at: what a killed run left is not cleared up.
  return data_->extract(platform::Directory::at(folder.empty() ? L"." : folder,
                                                platform::Directory::Leftovers::keep),
                        observer, options, extract::Writing::compare);
}
#endif

}  // namespace quarnex
